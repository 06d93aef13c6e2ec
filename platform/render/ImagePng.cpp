// PNG through libpng's simplified interface: it keeps libpng's error jumps inside libpng and
// reports failures as return values, so nothing unwinds through our frames.
#include "platform/render/Image.h"

#include <png.h>

#include <cstring>

namespace plat {

namespace {

bool PngFail(std::string* error, const char* what, const png_image& img) {
    if (error) {
        *error = what;
        if (img.message[0]) {
            *error += ": ";
            *error += img.message;
        }
    }
    return false;
}

// Reads the header into `img` (to be freed by the caller); false with the reason when the data
// is no PNG or its size is out of range.
bool BeginPng(const uint8_t* data, size_t size, png_image& img, std::string* error) {
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        if (error)
            *error = "not a PNG file";
        return false;
    }
    if (!png_image_begin_read_from_memory(&img, data, size))
        return PngFail(error, "bad PNG header", img);
    if (img.width == 0 || img.height == 0 || img.width > kMaxImageSide ||
        img.height > kMaxImageSide) {
        png_image_free(&img);
        if (error)
            *error = "PNG dimensions out of range";
        return false;
    }
    return true;
}

} // namespace

bool DecodePng(const uint8_t* data, size_t size, Image& out, std::string* error) {
    out = Image();
    png_image img;
    if (!BeginPng(data, size, img, error))
        return false;
    // Memory order B, G, R, A is the little-endian ARGB word.
    img.format = PNG_FORMAT_BGRA;
    Image result(img.width, img.height);
    if (!png_image_finish_read(&img, nullptr, result.pixels.data(), int32_t(img.width * 4),
                               nullptr)) {
        png_image_free(&img);
        return PngFail(error, "damaged PNG data", img);
    }
    png_image_free(&img);
    out = std::move(result);
    return true;
}

bool ReadPngSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height,
                 std::string* error) {
    width = height = 0;
    png_image img;
    if (!BeginPng(data, size, img, error))
        return false;
    png_image_free(&img);
    width = img.width;
    height = img.height;
    return true;
}

bool WritePng(const Image& image, std::vector<uint8_t>& out, std::string* error) {
    out.clear();
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide || image.pixels.size() != size_t(image.width) * image.height) {
        if (error)
            *error = "bad image size";
        return false;
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = image.width;
    img.height = image.height;
    img.format = PNG_FORMAT_BGRA;
    // Rows unfiltered (and compressed less hard): such a file decodes in about half the time for
    // some 40 % more bytes, and the game decodes its pictures while the player waits for them.
    img.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t bytes = 0;
    if (!png_image_write_to_memory(&img, nullptr, &bytes, 0, image.pixels.data(),
                                   int32_t(image.width * 4), nullptr))
        return PngFail(error, "PNG size", img);
    out.resize(bytes);
    if (!png_image_write_to_memory(&img, out.data(), &bytes, 0, image.pixels.data(),
                                   int32_t(image.width * 4), nullptr)) {
        out.clear();
        return PngFail(error, "PNG write", img);
    }
    out.resize(bytes);
    return true;
}

} // namespace plat
