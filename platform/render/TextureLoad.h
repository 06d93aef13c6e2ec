#pragma once
// Textures from image files in memory, the way the classic helper library made them: decode, turn
// pixels equal to the colour key (compared as full ARGB; opaque pixels have alpha FF) into
// transparent black, size the image (the default size is the image's rounded up to a power of two,
// with resampling), convert to the logical format and build the mip chain.
#include "platform/render/RenderDevice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

struct ImageFileInfo {
    uint32_t width = 0, height = 0; // of the file
    ImageType type = ImageType::Unknown;
};

// width, height: kDefaultSize or an explicit size. mipLevels: 1, or 0 / kDefaultSize / any number
// above the full chain for the full chain. colorKey 0 = none. InvalidData for undecodable data.
Result CreateTextureFromFileInMemory(RenderDevice& device, const uint8_t* data, size_t size,
                                     uint32_t width, uint32_t height, uint32_t mipLevels,
                                     Format format, uint32_t colorKey,
                                     std::shared_ptr<Texture>& out, ImageFileInfo* info = nullptr);

// As CreateTextureFromFileInMemory, but a PNG picture's pixels are made on a worker thread: the
// texture, sized from the file's header, comes back at once and waits for them when its pixels
// are first used (Texture::SetPendingPixels), so that the caller goes on meanwhile. A header that
// cannot be read fails here, as it does there. Pixels that cannot be made (damaged data past the
// header) leave the texture cleared and call `onFailure` with the reason when it is first used.
// Other kinds of file are made at once, as there.
Result CreateTextureFromFileDeferred(RenderDevice& device, std::string data, uint32_t width,
                                     uint32_t height, uint32_t mipLevels, Format format,
                                     uint32_t colorKey, std::shared_ptr<Texture>& out,
                                     std::function<void(const std::string&)> onFailure,
                                     ImageFileInfo* info = nullptr);

// Every level after the first rebuilt from level 0.
Result RebuildMipChain(Texture& texture);

} // namespace plat
