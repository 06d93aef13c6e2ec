/*
 * Turns bytes of unknown encoding into printable UTF-8 in two passes. The first walks the input
 * with NextUtf8, and one malformed sequence anywhere makes the whole text count as Windows-1251,
 * so the two encodings are never mixed. The second decodes to code points by the chosen encoding,
 * replaces controls and writes each one back through AppendUtf8.
 */
#include "tools/converter/DisplayText.h"

#include <cstdint>

namespace tollvane {

namespace {

// Windows-1251 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::uint16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// The lead byte carries the length and the top bits, each later byte six more: U+0416 gives 0xC0 |
// 0x10 = 0xD0, then 0x80 | 0x16 = 0x96.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at `i`; false when it is not well formed.
bool NextUtf8(std::string_view s, std::size_t& i, std::uint32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    // Tested before any continuation byte is read, so a sequence cut off by the end of the text is
    // malformed rather than read past it.
    if (i + len > s.size()) {
        return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            return false;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms fall below `min`: C0 AF decodes to 0x2F, under 0x80. Surrogates and values
    // past U+10FFFF are no characters either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    // The index moves only on success; after a failure it still points at the bad byte, so a
    // caller must not simply loop on.
    i += len;
    return true;
}

bool IsControl(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

} // namespace

std::string ToDisplayText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    bool utf8 = true;
    for (std::size_t i = 0; i < bytes.size() && utf8;) {
        std::uint32_t cp = 0;
        utf8 = NextUtf8(bytes, i, cp);
    }
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t cp = 0;
        if (utf8) {
            // The result needs no check: the first pass accepted every sequence, so the index is
            // sure to advance.
            NextUtf8(bytes, i, cp);
        } else {
            const auto c = static_cast<unsigned char>(bytes[i++]);
            // Byte 0xE0 becomes 0x0410 + 0x20 = U+0430; the table serves only 0x80 to 0xBF.
            cp = c < 0x80 ? c : c < 0xC0 ? kCp1251High[c - 0x80] : 0x0410u + (c - 0xC0u);
        }
        if (IsControl(cp)) {
            cp = '?';
        }
        AppendUtf8(out, cp);
    }
    return out;
}

} // namespace tollvane
