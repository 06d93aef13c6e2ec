#include "Kernel/core/RV_FileScrambler.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The file scrambler. Every byte is split in two: its kept bits go to the first output byte, its
// moved bits, permuted by the pair table, to the second; each output byte is XORed with its index.
namespace {

constexpr uint8_t kKeptBits = 0xA5;
constexpr uint8_t kMovedBits = static_cast<uint8_t>(~kKeptBits);

struct BitPair {
    uint8_t a, b;
};
constexpr std::array<BitPair, 8> kPairs = {{
    {0x01, 0x40},
    {0x02, 0x08},
    {0x04, 0x80},
    {0x08, 0x01},
    {0x10, 0x20},
    {0x20, 0x02},
    {0x40, 0x10},
    {0x80, 0x04},
}};

// Q undoes P only when both columns hold each single bit exactly once.
constexpr bool ColumnIsBitPermutation(bool second) {
    unsigned seen = 0;
    for (const BitPair& p : kPairs) {
        const unsigned m = second ? p.b : p.a;
        if (m == 0 || (m & (m - 1)) != 0 || (seen & m) != 0)
            return false;
        seen |= m;
    }
    return seen == 0xFF;
}
static_assert(ColumnIsBitPermutation(false) && ColumnIsBitPermutation(true));

uint8_t P(uint8_t y) {
    uint8_t z = 0;
    for (const BitPair& p : kPairs)
        if (y & p.a)
            z |= p.b;
    return z;
}

uint8_t Q(uint8_t z) {
    uint8_t y = 0;
    for (const BitPair& p : kPairs)
        if (z & p.b)
            y |= p.a;
    return y;
}

// Streams inputPath through transform(in, count, firstIndex, out) into a temporary file beside
// outputPath, then puts it in place, so that a failed write never leaves a half-written output.
// The input is read in chunks of chunkSize bytes (even, so decoding never splits a pair).
template <class Transform>
bool TransformFile(const char* inputPath, const char* outputPath, size_t chunkSize,
                   size_t outPerChunk, Transform transform) {
    if (!inputPath || !outputPath)
        return false;
    FILE* in = std::fopen(inputPath, "rb");
    if (!in)
        return false;
    const std::string tempPath = std::string(outputPath) + ".tmp";
    FILE* out = std::fopen(tempPath.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::vector<uint8_t> inBuf(chunkSize);
    std::vector<uint8_t> outBuf(outPerChunk);
    uint64_t index = 0;
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(inBuf.data(), 1, chunkSize, in);
        if (got > 0) {
            const size_t produced = transform(inBuf.data(), got, index, outBuf.data());
            index += got;
            if (std::fwrite(outBuf.data(), 1, produced, out) != produced) {
                ok = false;
                break;
            }
        }
        if (got < chunkSize) {
            ok = std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    if (std::fclose(out) != 0)
        ok = false;
    if (ok && std::rename(tempPath.c_str(), outputPath) != 0)
        ok = false;
    if (!ok)
        std::remove(tempPath.c_str());
    return ok;
}

constexpr size_t kChunk = 32768;

} // namespace

bool EncodeFile(const char* inputPath, const char* outputPath) {
    return TransformFile(inputPath, outputPath, kChunk, 2 * kChunk,
                         [](const uint8_t* in, size_t count, uint64_t first, uint8_t* out) {
                             for (size_t k = 0; k < count; ++k) {
                                 const uint64_t i = first + k;
                                 const uint8_t x = in[k];
                                 out[2 * k] = static_cast<uint8_t>((x & kKeptBits) ^ (2 * i));
                                 out[2 * k + 1] =
                                     static_cast<uint8_t>(P(x & kMovedBits) ^ (2 * i + 1));
                             }
                             return 2 * count;
                         });
}

bool DecodeFile(const char* inputPath, const char* outputPath) {
    static_assert(kChunk % 2 == 0);
    return TransformFile(inputPath, outputPath, 2 * kChunk, kChunk,
                         [](const uint8_t* in, size_t count, uint64_t firstByte, uint8_t* out) {
                             const size_t pairs = count / 2; // an unpaired last byte is ignored
                             for (size_t k = 0; k < pairs; ++k) {
                                 const uint64_t i = firstByte / 2 + k;
                                 const auto u = static_cast<uint8_t>(in[2 * k] ^ (2 * i));
                                 const auto v = static_cast<uint8_t>(in[2 * k + 1] ^ (2 * i + 1));
                                 out[k] = static_cast<uint8_t>(u | Q(v));
                             }
                             return pairs;
                         });
}
