#pragma once
// Screen dumps of the real program on a display, as `xwd` writes them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The pixels of an X window dump ("xwd" format, 24-bit TrueColor in 3 or 4 bytes a pixel, as the
// line length tells: some servers call 4-byte pixels 24-bit ones) inside the rectangle, as
// 0xRRGGBB values; empty when the dump is not of that kind.
inline std::vector<uint32_t> XwdPixels(const std::string& dump, uint32_t x0, uint32_t y0,
                                       uint32_t w, uint32_t h) {
    auto word = [&](size_t i) {
        const auto* b = reinterpret_cast<const unsigned char*>(dump.data()) + 4 * i;
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    constexpr size_t kHeaderWords = 25;
    if (dump.size() < 4 * kHeaderWords)
        return {};
    const uint32_t header = word(0), width = word(4), height = word(5), lsbFirst = word(7) == 0;
    const uint32_t depth = word(3), line = word(12), colours = word(19);
    const size_t start = size_t(header) + size_t(colours) * 12;
    const uint32_t bytes = width ? line / width : 0;
    if (depth != 24 || (bytes != 3 && bytes != 4) || x0 + w > width || y0 + h > height ||
        dump.size() < start + size_t(line) * height)
        return {};
    std::vector<uint32_t> out;
    for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + start +
                            size_t(y) * line + size_t(x) * bytes;
            const size_t hi = bytes - 3; // the unused byte of a 4-byte big-endian pixel
            out.push_back(lsbFirst ? uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]
                                   : uint32_t(p[hi]) << 16 | uint32_t(p[hi + 1]) << 8 | p[hi + 2]);
        }
    return out;
}
