// The image decoders on outside bytes. The first byte picks the decoder (PNG, JPEG, BMP, TGA, or
// detection by content); the rest is the file.
#include "platform/render/Image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t* file = data + 1;
    const size_t n = size - 1;
    plat::Image img;
    bool ok = false;
    switch (data[0] % 5) {
    case 0:
        ok = plat::DecodePng(file, n, img);
        break;
    case 1:
        ok = plat::DecodeJpeg(file, n, img);
        break;
    case 2:
        ok = plat::DecodeBmp(file, n, img);
        break;
    case 3:
        ok = plat::DecodeTga(file, n, img);
        break;
    default:
        ok = plat::DecodeImage(file, n, img);
        break;
    }
    if (ok && img.pixels.size() != size_t(img.width) * img.height)
        __builtin_trap();
    return 0;
}
