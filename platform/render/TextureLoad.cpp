#include "platform/render/TextureLoad.h"

#include <utility>

namespace plat {

Result CreateTextureFromFileInMemory(RenderDevice& device, const uint8_t* data, size_t size,
                                     uint32_t width, uint32_t height, uint32_t mipLevels,
                                     Format format, uint32_t colorKey,
                                     std::shared_ptr<Texture>& out, ImageFileInfo* info) {
    out.reset();
    Image img;
    if (!DecodeImage(data, size, img))
        return Result::InvalidData;
    if (info)
        *info = ImageFileInfo{img.width, img.height, DetectImageType(data, size)};
    if (colorKey != 0)
        for (uint32_t& p : img.pixels)
            if (p == colorKey)
                p = 0;
    const uint32_t w = width == kDefaultSize || width == 0 ? NextPowerOfTwo(img.width) : width;
    const uint32_t h = height == kDefaultSize || height == 0 ? NextPowerOfTwo(img.height) : height;
    std::shared_ptr<Texture> tex;
    const Result r =
        device.CreateTexture(w, h, mipLevels == kDefaultSize ? 0 : mipLevels, false, format, tex);
    if (r != Result::Ok)
        return r;
    if (tex->SetLevel(0, ResampleImage(std::move(img), w, h)) != Result::Ok)
        return Result::InvalidCall;
    const Result m = RebuildMipChain(*tex);
    if (m != Result::Ok)
        return m;
    out = std::move(tex);
    return Result::Ok;
}

Result RebuildMipChain(Texture& texture) {
    for (uint32_t level = 1; level < texture.GetLevelCount(); ++level) {
        const Result r = LoadLevelFromLevel(texture, level, texture, 0);
        if (r != Result::Ok)
            return r;
    }
    return Result::Ok;
}

} // namespace plat
