#pragma once
// Pictures on the CPU: 32-bit ARGB words (0xAARRGGBB), row 0 at the top, no padding. Decoders read
// whole image files from memory and refuse anything that does not add up; they never exit, abort
// or read past the data they are given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    Image() = default;
    Image(uint32_t w, uint32_t h, uint32_t fill = 0)
        : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t& At(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Largest width or height a decoder accepts.
constexpr uint32_t kMaxImageSide = 8192;

enum class ImageType { Unknown, Png, Jpeg, Bmp, Tga, Dds };

// The file type from the first bytes (TGA, which has no signature, from a plausible header).
ImageType DetectImageType(const uint8_t* data, size_t size);

// Each returns false with a short reason in `error` (when given) and leaves `out` empty.
bool DecodePng(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
bool DecodeJpeg(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
bool DecodeBmp(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
bool DecodeTga(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
// By detected type; DDS and unknown data are refused.
bool DecodeImage(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);

// A PNG file's size from its header, checked as DecodePng checks it, without decoding it.
bool ReadPngSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height,
                 std::string* error = nullptr);

// PNG with alpha (8 bits per channel) into `out`, written to decode fast.
bool WritePng(const Image& image, std::vector<uint8_t>& out, std::string* error = nullptr);
// Baseline JPEG (alpha dropped); quality 1..100.
bool WriteJpeg(const Image& image, int quality, std::vector<uint8_t>& out,
               std::string* error = nullptr);

// Resampled to w x h with an area-weighted (tent) filter per axis. Same size gives a copy (the
// second form gives the image itself back).
Image ResampleImage(const Image& src, uint32_t w, uint32_t h);
Image ResampleImage(Image&& src, uint32_t w, uint32_t h);

// The smallest power of two not below n (n >= 1).
uint32_t NextPowerOfTwo(uint32_t n);

} // namespace plat
