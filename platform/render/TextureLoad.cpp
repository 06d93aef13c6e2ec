/*
 * Turns encoded image bytes into a texture with its mip levels filled. Both creation functions
 * size the texture first through CreateFor, then read its level sizes back and run MakeLevels on
 * the decoded picture; one does this before returning, the other leaves decoding and resampling to
 * a background job that owns the bytes and the sizes. The caller's pointer is set only at the very
 * end, so a failed call leaves it empty. RebuildMipChain works on an existing texture instead.
 */
#include "platform/render/TextureLoad.h"

#include <utility>

#include "platform/base/Background.h"

namespace plat {

namespace {

// Every level's pixels from the decoded picture: colour key, level 0 resampled to its size, each
// further level resampled from level 0, all with the format's alpha rule. The same pixels the
// texture's own calls (SetLevel, LoadLevelFromLevel) would make.
std::vector<Image> MakeLevels(Image img, uint32_t colorKey, Format format,
                              const std::vector<SurfaceDesc>& sizes) {
    // The key needs an exact match, so it is applied before resampling can alter pixel values.
    if (colorKey != 0)
        for (uint32_t& p : img.pixels)
            if (p == colorKey)
                p = 0;
    std::vector<Image> levels;
    levels.reserve(sizes.size());
    for (const SurfaceDesc& d : sizes) {
        // Only the first size finds the list empty, so img is moved from once. Later levels read
        // level 0 after its alpha has been quantized.
        levels.push_back(levels.empty() ? ResampleImage(std::move(img), d.width, d.height)
                                        : ResampleImage(levels.front(), d.width, d.height));
        for (uint32_t& p : levels.back().pixels)
            p = QuantizeAlpha(format, p);
    }
    return levels;
}

std::vector<SurfaceDesc> LevelSizes(const Texture& tex) {
    std::vector<SurfaceDesc> sizes(tex.GetLevelCount());
    // The sizes are asked of the texture rather than computed, because a mip count of 0 leaves the
    // number of levels to the device.
    for (uint32_t level = 0; level < sizes.size(); ++level)
        tex.GetLevelDesc(level, sizes[level]);
    return sizes;
}

uint32_t SizeFor(uint32_t asked, uint32_t picture) {
    // A picture 300 wide gives 512 by default, while an explicit 300 stays 300.
    return asked == kDefaultSize || asked == 0 ? NextPowerOfTwo(picture) : asked;
}

// The texture for a picture of pictureW x pictureH, asked for at width x height (or the default).
Result CreateFor(RenderDevice& device, uint32_t pictureW, uint32_t pictureH, uint32_t width,
                 uint32_t height, uint32_t mipLevels, Format format,
                 std::shared_ptr<Texture>& tex) {
    return device.CreateTexture(SizeFor(width, pictureW), SizeFor(height, pictureH),
                                mipLevels == kDefaultSize ? 0 : mipLevels, false, format, tex);
}

} // namespace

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
    std::shared_ptr<Texture> tex;
    const Result r =
        CreateFor(device, img.width, img.height, width, height, mipLevels, format, tex);
    if (r != Result::Ok)
        return r;
    std::vector<Image> levels = MakeLevels(std::move(img), colorKey, format, LevelSizes(*tex));
    // If a level is refused, the local texture is dropped and the caller's pointer stays empty.
    for (uint32_t level = 0; level < levels.size(); ++level)
        if (tex->SetLevel(level, std::move(levels[level])) != Result::Ok)
            return Result::InvalidCall;
    out = std::move(tex);
    return Result::Ok;
}

Result CreateTextureFromFileDeferred(RenderDevice& device, std::string data, uint32_t width,
                                     uint32_t height, uint32_t mipLevels, Format format,
                                     uint32_t colorKey, std::shared_ptr<Texture>& out,
                                     std::function<void(const std::string&)> onFailure,
                                     ImageFileInfo* info) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    uint32_t w = 0, h = 0;
    // The data has not been moved yet, so the immediate path can still read it through bytes.
    // Failures there come back as the result, without a call to onFailure.
    if (DetectImageType(bytes, data.size()) != ImageType::Png ||
        !ReadPngSize(bytes, data.size(), w, h))
        return CreateTextureFromFileInMemory(device, bytes, data.size(), width, height, mipLevels,
                                             format, colorKey, out, info);
    out.reset();
    if (info)
        *info = ImageFileInfo{w, h, ImageType::Png};
    std::shared_ptr<Texture> tex;
    const Result r = CreateFor(device, w, h, width, height, mipLevels, format, tex);
    if (r != Result::Ok)
        return r;
    Texture::PendingPixels pending;
    pending.onFailure = std::move(onFailure);
    // The job owns the file's bytes, as the caller may be gone before it runs; bytes must not be
    // used after this move. LevelSizes runs here, on the calling thread, so the job itself never
    // touches the texture.
    pending.levels = RunInBackgroundFor(
        [data = std::move(data), colorKey, format, sizes = LevelSizes(*tex)]() {
            // No pixels is the failure handed on: nothing thrown here leaves the worker.
            try {
                Image img;
                if (DecodePng(reinterpret_cast<const uint8_t*>(data.data()), data.size(), img))
                    return MakeLevels(std::move(img), colorKey, format, sizes);
            } catch (...) {
            }
            return std::vector<Image>();
        });
    tex->SetPendingPixels(std::move(pending));
    out = std::move(tex);
    return Result::Ok;
}

Result RebuildMipChain(Texture& texture) {
    // Each level comes straight from level 0, so resampling losses do not add up down the chain. A
    // texture with one level returns Ok untouched.
    for (uint32_t level = 1; level < texture.GetLevelCount(); ++level) {
        const Result r = LoadLevelFromLevel(texture, level, texture, 0);
        if (r != Result::Ok)
            return r;
    }
    return Result::Ok;
}

} // namespace plat
