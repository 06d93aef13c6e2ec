#pragma once
// Screen dumps of the real program on a display, as `xwd` writes them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct XwdPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row by row
};

// The pixels of an X window dump ("xwd" format, 24-bit TrueColor in 3 or 4 bytes a pixel, as its
// bits per pixel tell; lines may be padded); empty when the dump is not of that kind.
inline XwdPicture ReadXwd(const std::string& dump) {
    auto word = [&](size_t i) {
        const auto* b = reinterpret_cast<const unsigned char*>(dump.data()) + 4 * i;
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    constexpr size_t kHeaderWords = 25;
    if (dump.size() < 4 * kHeaderWords)
        return {};
    const uint32_t header = word(0), depth = word(3), width = word(4), height = word(5);
    const bool lsbFirst = word(7) == 0;
    const uint32_t line = word(12), colours = word(19);
    const size_t start = size_t(header) + size_t(colours) * 12;
    // The pixel's size comes from its bit count: a dump of 3-byte pixels may still pad its lines
    // to 4 bytes a pixel.
    const uint32_t bytes = word(11) / 8;
    if (depth != 24 || (bytes != 3 && bytes != 4) || line < width * bytes ||
        dump.size() < start + size_t(line) * height)
        return {};
    XwdPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.reserve(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + start +
                            size_t(y) * line + size_t(x) * bytes;
            const size_t hi = bytes - 3; // the unused byte of a 4-byte big-endian pixel
            picture.pixels.push_back(
                lsbFirst ? uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]
                         : uint32_t(p[hi]) << 16 | uint32_t(p[hi + 1]) << 8 | p[hi + 2]);
        }
    return picture;
}

// The dump's pixels inside the rectangle, row by row; empty when the dump is not of the kind
// ReadXwd reads or the rectangle does not lie inside it.
inline std::vector<uint32_t> XwdPixels(const std::string& dump, uint32_t x0, uint32_t y0,
                                       uint32_t w, uint32_t h) {
    const XwdPicture picture = ReadXwd(dump);
    if (picture.pixels.empty() || x0 + w > picture.width || y0 + h > picture.height)
        return {};
    std::vector<uint32_t> out;
    out.reserve(size_t(w) * h);
    for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x)
            out.push_back(picture.pixels[size_t(y) * picture.width + x]);
    return out;
}
