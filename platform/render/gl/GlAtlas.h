#pragma once
// Pages that small sprite textures share, so that most sprite batches sample one texture.
#include "platform/render/gl/GlApi.h"
#include "platform/render/gl/GlRenderDevice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::gl {

// Sprite textures up to this size share atlas pages (sprites sample only level 0, clamped and
// linear: a one-texel border repeating each edge keeps neighbours out of the filter).
constexpr uint32_t kAtlasMaxSide = 256;
constexpr uint32_t kAtlasPageSide = 2048;
// A page starts this many rows tall and doubles when its shelves need more: a software driver
// clears every texture it makes, and the main menu's sprites fill a quarter of one.
constexpr uint32_t kAtlasFirstRows = 512;
constexpr size_t kMaxAtlasPages = 4;
constexpr uint32_t kAtlasBorder = 1;

// Pages of small sprite textures, each filled by shelves (rows of one height). A page whose
// textures are all gone starts empty again once no pending draw reads it.
struct AtlasPage {
    struct Shelf {
        uint32_t y, height, x; // x: first free column
    };
    GLuint tex = 0;
    uint32_t rows = 0; // of its texture: kAtlasFirstRows doubled until `top` fits
    std::vector<Shelf> shelves;
    uint32_t top = 0; // first row below every shelf
    size_t live = 0;  // textures placed here that still exist

    // The top-left of a free w x h area, if there is one.
    bool Place(uint32_t w, uint32_t h, uint32_t& x, uint32_t& y) {
        for (Shelf& s : shelves)
            // A shelf takes areas at most twice shorter, so that little height is wasted.
            if (s.height >= h && s.height <= 2 * h && s.x + w <= kAtlasPageSide) {
                x = s.x, y = s.y;
                s.x += w;
                return true;
            }
        if (top + h > kAtlasPageSide || w > kAtlasPageSide)
            return false;
        shelves.push_back(Shelf{top, h, w});
        x = 0, y = top;
        top += h;
        return true;
    }
};

struct Atlas {
    std::vector<AtlasPage> pages;
    void Release(size_t page) { --pages[page].live; }
};

// Empties atlas pages whose textures are all gone, after drawing pending sprites that read them.
void ReclaimEmptyPages(GlRenderDevice::Impl& m, uint64_t& calls);
// Makes page `page` tall enough for its shelves, keeping the pixels it holds (copied on the GPU).
// Pending sprites that read it are drawn first: their texture coordinates count its old rows.
void FitAtlasPage(GlRenderDevice::Impl& m, size_t page, uint64_t& calls);

} // namespace plat::gl
