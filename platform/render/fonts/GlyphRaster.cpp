/*
 * Renders a list of code points from a font file into coverage images with FreeType.
 * RasterizeGlyphs opens the library and the face, sets the pixel size, takes the line metrics and
 * then loads the characters one by one; out is first written once the size has been accepted.
 */
#include "platform/render/fonts/GlyphRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace plat {
namespace {

// Frees whatever was opened, on every return path. The face goes first, because closing the
// library destroys its faces too.
struct FtFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~FtFace() {
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
};

} // namespace

bool RasterizeGlyphs(const std::string& fontPath, int pixelSize,
                     const std::vector<uint32_t>& codepoints, RasterFont& out, std::string& error) {
    FtFace ft;
    if (FT_Init_FreeType(&ft.lib) != 0) {
        error = "FreeType cannot start";
        return false;
    }
    if (FT_New_Face(ft.lib, fontPath.c_str(), 0, &ft.face) != 0) {
        error = "cannot read the font " + fontPath;
        return false;
    }
    if (FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(pixelSize)) != 0) {
        error = "the font has no size " + std::to_string(pixelSize);
        return false;
    }
    const FT_Size_Metrics& metrics = ft.face->size->metrics;
    // FreeType counts in 1/64 pixel; adding 63 rounds up, so 641 gives 11.
    out.ascender = int((metrics.ascender + 63) >> 6);
    out.lineHeight = int((metrics.ascender - metrics.descender + 63) >> 6);
    out.glyphs.clear();
    for (uint32_t cp : codepoints) {
        // A character that fails to load is left out, so glyphs can be shorter than codepoints.
        if (FT_Load_Char(ft.face, cp, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = ft.face->glyph;
        RasterGlyph g;
        g.codepoint = cp;
        // Adding 32 rounds to the nearest pixel: 600 gives 9.
        g.advance = int((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        const FT_Bitmap& bm = slot->bitmap;
        // A blank such as a space has no bitmap but is still stored, for its advance.
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.width > 0 && bm.rows > 0) {
            g.coverage = Image(bm.width, bm.rows);
            // Rows lie pitch bytes apart, which can differ from the width. Coverage becomes the
            // alpha of a white pixel.
            for (unsigned y = 0; y < bm.rows; ++y)
                for (unsigned x = 0; x < bm.width; ++x)
                    g.coverage.At(x, y) =
                        uint32_t(bm.buffer[int(y) * bm.pitch + int(x)]) << 24 | 0x00FFFFFFu;
        }
        out.glyphs.push_back(std::move(g));
    }
    return true;
}

} // namespace plat
