#pragma once
// Little-endian stored bytes: a bounded reader over bytes in memory and a writer that appends them.
// Every parser of stored bytes (records, tables, images, sounds) reads through ByteReader, and
// every writer of stored layouts writes through ByteWriter, so byte order and bounds live in one
// place.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Reads little-endian fields from a byte range it does not own (the bytes must outlive it), and
// holds its own position.
//
// It never reads past the range's end. A read that needs more bytes than remain reads nothing,
// leaves the position where it was, gives zero (an empty view, false) and marks the reader failed.
// The mark stays: every later read fails too, so a parser may read a whole header and check once
// (`if (!in) ...`) — or check after each field when its message names the field. The reader
// reports the short read; the parser turns it into its own error.
class ByteReader {
public:
    ByteReader() = default; // no bytes
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}
    explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

    // False once a read has come short.
    explicit operator bool() const { return !m_failed; }
    bool Failed() const { return m_failed; }

    uint8_t U8() { return Need(1) ? m_data[m_pos++] : 0; }
    uint16_t U16() {
        if (!Need(2))
            return 0;
        const uint8_t* p = m_data + m_pos;
        m_pos += 2;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    uint32_t U32() {
        if (!Need(4))
            return 0;
        const uint8_t* p = m_data + m_pos;
        m_pos += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // An IEEE single stored as its 32 bits.
    float F32() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Copies the next `count` bytes to `dst`; false (nothing copied) on a short read.
    bool Bytes(void* dst, size_t count) {
        if (!Need(count))
            return false;
        if (count)
            std::memcpy(dst, m_data + m_pos, count);
        m_pos += count;
        return true;
    }
    // The next N bytes as an array (all zero on a short read).
    template <size_t N> std::array<uint8_t, N> Array() {
        std::array<uint8_t, N> a{};
        Bytes(a.data(), N);
        return a;
    }
    // The next `count` bytes, viewed in place (empty on a short read).
    std::span<const uint8_t> Take(size_t count) {
        if (!Need(count))
            return {};
        const std::span<const uint8_t> view(m_data + m_pos, count);
        m_pos += count;
        return view;
    }
    // Reads as many bytes as `tag` has; true when they are those bytes. A short read fails as any.
    bool Tag(std::string_view tag) {
        const std::span<const uint8_t> got = Take(tag.size());
        return !m_failed && (tag.empty() || std::memcmp(got.data(), tag.data(), tag.size()) == 0);
    }

    // Moves past `count` bytes; a short skip fails as a short read.
    bool Skip(size_t count) {
        if (!Need(count))
            return false;
        m_pos += count;
        return true;
    }
    // Moves to `pos` (at most Size()); false and failed past the end.
    bool Seek(size_t pos) {
        if (m_failed || pos > m_size)
            return Fail();
        m_pos = pos;
        return true;
    }
    size_t Tell() const { return m_pos; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_pos; }
    // The bytes from the position to the end, without moving (empty once failed).
    std::span<const uint8_t> Rest() const {
        return m_failed ? std::span<const uint8_t>() : std::span(m_data + m_pos, m_size - m_pos);
    }

private:
    bool Need(size_t count) {
        if (m_failed || count > m_size - m_pos)
            return Fail();
        return true;
    }
    bool Fail() {
        m_failed = true;
        return false;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_failed = false;
};

// Appends little-endian fields to a byte buffer it owns (std::string or std::vector<uint8_t>).
// Writing cannot fail; take the bytes with Take() when done. Calls chain:
//     plat::ByteWriter w;  w.Bytes("PATH").U16(n).F32(total);
template <class Buffer> class BasicByteWriter {
public:
    BasicByteWriter& U8(uint8_t v) {
        m_data.push_back(static_cast<typename Buffer::value_type>(v));
        return *this;
    }
    BasicByteWriter& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    BasicByteWriter& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    BasicByteWriter& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
    BasicByteWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    BasicByteWriter& F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    BasicByteWriter& Bytes(const void* src, size_t count) {
        const auto* p = static_cast<const typename Buffer::value_type*>(src);
        m_data.insert(m_data.end(), p, p + count);
        return *this;
    }
    BasicByteWriter& Bytes(std::string_view bytes) { return Bytes(bytes.data(), bytes.size()); }
    // The text and its terminating zero.
    BasicByteWriter& String(std::string_view text) { return Bytes(text).U8(0); }
    // `count` zero bytes.
    BasicByteWriter& Zeros(size_t count) {
        m_data.resize(m_data.size() + count);
        return *this;
    }
    // Overwrites the four bytes at `at` (already written) with `v`.
    BasicByteWriter& PutU32At(size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            m_data[at + i] = static_cast<typename Buffer::value_type>(v >> (8 * i));
        return *this;
    }

    size_t Size() const { return m_data.size(); }
    const Buffer& Data() const { return m_data; }
    Buffer Take() { return std::move(m_data); }

private:
    Buffer m_data;
};

using ByteWriter = BasicByteWriter<std::string>;
using ByteVectorWriter = BasicByteWriter<std::vector<uint8_t>>;

} // namespace plat
