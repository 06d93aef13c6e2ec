#include "Kernel/core/RV_Helpers.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Win32 MK_ flags of a mouse message's wParam.
constexpr uintptr_t kMkLButton = 0x0001;
constexpr uintptr_t kMkRButton = 0x0002;
constexpr uintptr_t kMkShift = 0x0004;
constexpr uintptr_t kMkControl = 0x0008;
constexpr uintptr_t kMkMButton = 0x0010;
// Bit 29 of a key message's lParam: the context code (Alt held).
constexpr intptr_t kContextCodeBit = intptr_t{1} << 29;

} // namespace

int32_t GetKeyModifiers(intptr_t lParam, bool shiftDown, bool ctrlDown) {
    int32_t bits = 0;
    if (shiftDown)
        bits |= RV_MOD_SHIFT;
    if (lParam & kContextCodeBit)
        bits |= RV_MOD_ALT;
    if (ctrlDown)
        bits |= RV_MOD_CTRL;
    return bits;
}

int32_t GetMouseModifiers(uintptr_t wParam, bool altDown) {
    int32_t bits = 0;
    if (wParam & kMkShift)
        bits |= RV_MOD_SHIFT;
    if (altDown)
        bits |= RV_MOD_ALT;
    if (wParam & kMkControl)
        bits |= RV_MOD_CTRL;
    if (wParam & kMkLButton)
        bits |= RV_MOD_LBUTTON;
    if (wParam & kMkRButton)
        bits |= RV_MOD_RBUTTON;
    if (wParam & kMkMButton)
        bits |= RV_MOD_MBUTTON;
    return bits;
}

int32_t RoundToInt(float value) {
    if (std::isnan(value))
        return 0;
    // 2^31 is exact in float; converting anything at or beyond it would be undefined.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    const double v = value;
    const double whole = std::trunc(v);
    const double fraction = v - whole; // exact: both are floats' values
    auto result = static_cast<int32_t>(whole);
    // Only a fraction beyond one half moves away from zero, so halves go toward zero. Whole
    // values next to the limits have no fraction, so the step cannot overflow.
    if (fraction > 0.5)
        ++result;
    else if (fraction < -0.5)
        --result;
    return result;
}

int32_t CountLines(std::string_view text) {
    int32_t lines = 1;
    for (char c : text)
        if (c == '\n')
            ++lines;
    return lines;
}

namespace {

// Reads one line through next() (a byte, or -1 at the end) into buffer, cut to capacity - 1.
template <class NextByte> char* ReadLineWith(char* buffer, size_t capacity, NextByte next) {
    if (capacity == 0)
        return buffer;
    size_t n = 0;
    for (int c = next(); c >= 0 && c != '\n'; c = next())
        if (n + 1 < capacity)
            buffer[n++] = static_cast<char>(c);
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n'))
        --n;
    buffer[n] = '\0';
    return buffer;
}

// Copies [from, from + length) into out, cut to capacity - 1 and terminated.
void CopyCut(char* out, size_t capacity, const char* from, size_t length) {
    if (capacity == 0)
        return;
    const size_t n = length < capacity - 1 ? length : capacity - 1;
    for (size_t i = 0; i < n; ++i)
        out[i] = from[i];
    out[n] = '\0';
}

size_t SkipBlanks(const char* text, size_t at) {
    while (text[at] == ' ')
        ++at;
    return at;
}

} // namespace

char* ReadTextLine(char* buffer, size_t capacity, FILE* stream) {
    return ReadLineWith(buffer, capacity, [stream] {
        const int c = std::fgetc(stream);
        return c == EOF ? -1 : c;
    });
}

char* ReadTextLine(char* buffer, size_t capacity, std::string_view& text) {
    return ReadLineWith(buffer, capacity, [&text] {
        if (text.empty())
            return -1;
        const int c = static_cast<unsigned char>(text.front());
        text.remove_prefix(1);
        return c;
    });
}

int32_t NextWord(char* out, size_t capacity, const char* text) {
    size_t end = 0;
    while (text[end] != '\0' && text[end] != ' ')
        ++end;
    CopyCut(out, capacity, text, end);
    return static_cast<int32_t>(SkipBlanks(text, end));
}

int32_t QuotedString(char* out, size_t capacity, const char* text) {
    if (text[0] == '\0')
        return 0;
    if (text[0] != '"')
        return 1;
    size_t end = 1;
    while (text[end] != '\0' && text[end] != '"')
        ++end;
    CopyCut(out, capacity, text + 1, end - 1);
    if (text[end] == '"')
        ++end;
    return static_cast<int32_t>(SkipBlanks(text, end));
}

uint32_t ParseNumber(const char* text) {
    uint32_t value = 0;
    if (text[0] == '0' && text[1] == 'x') {
        for (const char* p = text + 2;; ++p) {
            uint32_t digit;
            if (*p >= '0' && *p <= '9')
                digit = static_cast<uint32_t>(*p - '0');
            else if (*p >= 'a' && *p <= 'f')
                digit = static_cast<uint32_t>(*p - 'a' + 10);
            else if (*p >= 'A' && *p <= 'F')
                digit = static_cast<uint32_t>(*p - 'A' + 10);
            else
                break;
            value = value * 16u + digit;
        }
        return value;
    }
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    return value;
}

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
