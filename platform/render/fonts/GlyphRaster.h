#pragma once
// Glyph images of an outline font, for the content builder's font atlases (FreeType). The game
// itself draws bitmap fonts only and does not link this.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/Image.h"

namespace plat {

struct RasterGlyph {
    uint32_t codepoint = 0;
    int advance = 0; // pen advance, whole pixels
    int left = 0;    // bearing from the pen to the image's left edge
    int top = 0;     // bearing from the baseline up to the image's top edge
    Image coverage;  // white, coverage in alpha; empty for a blank glyph
};

struct RasterFont {
    int ascender = 0;   // whole pixels above the baseline
    int lineHeight = 0; // ascender plus descender
    std::vector<RasterGlyph> glyphs;
};

// Renders `codepoints` at `pixelSize` in the order given; a code point the font lacks is left out.
// False, with `error` saying why, when the font cannot be read at that size.
bool RasterizeGlyphs(const std::string& fontPath, int pixelSize,
                     const std::vector<uint32_t>& codepoints, RasterFont& out, std::string& error);

} // namespace plat
