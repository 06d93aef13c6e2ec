#pragma once
// A byte sink with the binary stream's write operations, so that one record writer can write a
// resource's loose file or its bytes in memory (the content builder, tests).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "platform/base/ByteReader.h"

class CRV_MemoryWriter {
public:
    // A word of the record in memory, stored little-endian.
    void Write32(const void* value) {
        uint32_t v;
        std::memcpy(&v, value, 4);
        m_out.U32(v);
    }
    void Write16(const void* value) {
        uint16_t v;
        std::memcpy(&v, value, 2);
        m_out.U16(v);
    }
    template <typename T> void Write32(const T& value) {
        static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
        Write32(static_cast<const void*>(&value));
    }
    template <typename T> void Write16(const T& value) {
        static_assert(sizeof(T) == 2 && std::is_trivially_copyable_v<T>);
        Write16(static_cast<const void*>(&value));
    }
    // As many bytes as the record's size word says; a size below 8 or above the capacity is the
    // write error.
    void WriteBlock(const void* record, size_t capacity) {
        int32_t size = 0;
        std::memcpy(&size, record, 4);
        if (size < 8 || static_cast<size_t>(size) > capacity)
            RV_THROW_FATAL(FormatString(g_aStreamErrors[1], ""), nullptr, true, false);
        m_out.Bytes(record, static_cast<size_t>(size));
    }
    template <typename T> void WriteBlock(const T& record) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= 8);
        WriteBlock(&record, sizeof(T));
    }

    const std::string& Data() const { return m_out.Data(); }
    std::string Take() { return m_out.Take(); }

private:
    plat::ByteWriter m_out;
};
