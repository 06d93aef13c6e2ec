#pragma once
// The one stream object every record reader and writer shares: opens a resource by ID, reads and
// writes little-endian values and whole data blocks, and turns every short read or write into a
// fatal error naming the resource.
//
// A data block is an int32 size (the whole block, this word included), an int32 record type and
// size - 8 bytes of payload; in memory the record is the same bytes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"

static_assert(std::endian::native == std::endian::little, "stored layouts are little-endian");

class CRV_BinaryServer {
public:
    explicit CRV_BinaryServer(CRV_IOManager* ioManager);
    virtual ~CRV_BinaryServer();
    CRV_BinaryServer(const CRV_BinaryServer&) = delete;
    CRV_BinaryServer& operator=(const CRV_BinaryServer&) = delete;

    // Opens the resource for reading. False (and no stream, current ID none) for none or an ID the
    // table does not hold; a loose file that cannot be opened is fatal (also with no stream left).
    bool BeginRead(ResourceID id);
    void EndRead();
    // Creates the resource's loose file for writing. False for none.
    bool BeginWrite(ResourceID id);
    // Closes the write stream; a write that cannot be flushed whole (a full disk) is fatal.
    void EndWrite();

    // Fatal when no stream is open or the resource has fewer bytes left.
    void Read32(void* value);
    void Read16(void* value);
    template <typename T> void Read32(T& value) {
        static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
        Read32(static_cast<void*>(&value));
    }
    template <typename T> void Read16(T& value) {
        static_assert(sizeof(T) == 2 && std::is_trivially_copyable_v<T>);
        Read16(static_cast<void*>(&value));
    }
    // Reads one data block into `record`, which has room for `capacity` bytes. A stored size
    // below 8 or above the capacity is a damaged resource (fatal read error); nothing is written
    // past the capacity.
    void ReadBlock(void* record, size_t capacity);
    template <typename T> void ReadBlock(T& record) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= 8);
        ReadBlock(&record, sizeof(T));
    }

    void Write32(const void* value);
    void Write16(const void* value);
    template <typename T> void Write32(const T& value) {
        static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
        Write32(static_cast<const void*>(&value));
    }
    template <typename T> void Write16(const T& value) {
        static_assert(sizeof(T) == 2 && std::is_trivially_copyable_v<T>);
        Write16(static_cast<const void*>(&value));
    }
    // Writes as many bytes of the record as its size word says; a size below 8 or above the
    // record's capacity is a write error.
    void WriteBlock(const void* record, size_t capacity);
    template <typename T> void WriteBlock(const T& record) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= 8);
        WriteBlock(&record, sizeof(T));
    }
    // The text and its terminating zero.
    void WriteString(const char* text);

    ResourceID GetCurrentID() const { return m_nCurrentID; }
    bool IsReadOpen() const { return static_cast<bool>(m_ReadStream); }
    bool IsWriteOpen() const { return m_pWriteStream != nullptr; }
    CRV_IOManager* GetIOManager() const { return m_pIOManager; }

private:
    void ReadBytes(void* dst, size_t count);
    void WriteBytes(const void* src, size_t count, bool namedNotOpen);
    const char* CurrentName() const;

    CRV_IOManager* m_pIOManager;
    ResourceID m_nCurrentID = RV_NONE_ID;
    plat::ResourceReader m_ReadStream;
    FILE* m_pWriteStream = nullptr;
};
