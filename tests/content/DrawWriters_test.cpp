// The drawing resource writers: record layouts checked by hand, and the FreeType glyph atlas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "content/DrawWriters.h"

namespace {

// Copying with memcpy allows an offset that is not aligned for a uint32_t, which a cast pointer
// would not. The bytes are taken in the machine's own order, and there is no range check, so a
// caller asserts the record's size before it reads.
uint32_t U32(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

float F32(const std::string& s, size_t at) {
    float v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// The sizes are checked with ASSERT rather than EXPECT, because the reads at fixed offsets below
// would run past the end of a shorter record.
TEST(DrawWriters, RecordLayouts) {
    content::TextureRecord t;
    t.bitmap = 0x00150002;
    t.mask = RV_NONE_ID;
    t.columns = 4, t.rows = 2, t.frameCount = 8;
    t.colourKey = 0xFFFF00FF;
    t.flags = 0x0C;
    const std::string tex = content::BuildTextureRecord(t);
    ASSERT_EQ(tex.size(), 28u);
    EXPECT_EQ(U32(tex, 0), 0x00150002u);
    EXPECT_EQ(U32(tex, 4), 0xFFFFFFFFu);
    EXPECT_EQ(U32(tex, 8), 0u);
    // Two 16-bit fields read as one little-endian word: columns 4 in the low half and rows 2 in
    // the high half give 0x00020004.
    EXPECT_EQ(U32(tex, 12), 0x00020004u); // columns, rows
    EXPECT_EQ(U32(tex, 16), 8u);          // frame count, reserved
    EXPECT_EQ(U32(tex, 20), 0xFFFF00FFu);
    EXPECT_EQ(U32(tex, 24), 0x0Cu);

    content::MaterialRecord m;
    m.texture = 7;
    m.material.diffuse.a = 0.5f;
    m.material.ambient.r = 0.25f;
    m.material.emissive.b = 1;
    m.material.power = 3;
    m.flags = 1;
    const std::string mat = content::BuildMaterialRecord(m);
    ASSERT_EQ(mat.size(), 84u);
    EXPECT_EQ(U32(mat, 0), 7u);
    // The material block starts at offset 4, after the texture ID, and its colours take 16 bytes
    // each. Diffuse alpha is its fourth float, so 4 + 3 * 4 = 16, and ambient red opens the next
    // colour at 4 + 16 = 20.
    EXPECT_FLOAT_EQ(F32(mat, 16), 0.5f);  // diffuse alpha
    EXPECT_FLOAT_EQ(F32(mat, 20), 0.25f); // ambient red
    EXPECT_FLOAT_EQ(F32(mat, 60), 1.0f);  // emissive blue
    EXPECT_FLOAT_EQ(F32(mat, 68), 3.0f);  // power
    EXPECT_EQ(U32(mat, 76), 1u);
    EXPECT_EQ(U32(mat, 80), 0u);

    // An empty first argument must still give a record of the full size.
    EXPECT_EQ(content::BuildFontRecord({}, 5).size(), 1610u);
}

TEST(DrawWriters, AtlasCoversWindows1251WithAlpha) {
    const content::FontAtlas atlas = content::RenderFontAtlas(content::DefaultFontPath(), 16);
    const plat::Image& img = atlas.image;
    // A power of two shares no bit with the number below it: 512 & 511 is 0, while 513 & 512 is
    // not. Zero would pass too, but the cell checks below need a width above zero.
    EXPECT_EQ(img.width & (img.width - 1), 0u);
    EXPECT_EQ(img.height & (img.height - 1), 0u);
    const uint16_t h = atlas.glyphs.lineHeight;
    ASSERT_GT(h, 10);
    const auto& g = atlas.glyphs.glyphs;
    // Besides ASCII these are Cyrillic places in Windows-1251: 0xA8 is Ё, which lies apart from
    // the alphabet, 0xC0 and 0xDF are А and Я, 0xE0 and 0xFF are а and я.
    for (int b : {int('A'), int('z'), int('0'), 0xA8, 0xC0, 0xDF, 0xE0, 0xFF}) {
        SCOPED_TRACE(b);
        // A cell is left, top and right, with right exclusive. Its bottom is not stored: it is top
        // plus the line height that all glyphs share.
        const auto& r = g[size_t(b)];
        ASSERT_GT(r[2], r[0]);
        ASSERT_LE(r[2], img.width);
        ASSERT_LE(r[1] + h, int(img.height));
        // Counts pixels more than half opaque, so a blank cell or a picture without alpha coverage
        // fails.
        int ink = 0;
        for (uint32_t y = r[1]; y < uint32_t(r[1] + h); ++y)
            for (uint32_t x = r[0]; x < r[2]; ++x)
                ink += (img.At(x, y) >> 24) > 128;
        EXPECT_GT(ink, 3);
    }
    EXPECT_GT(g[' '][2], g[' '][0]) << "a space advances the pen";
    EXPECT_EQ(g['\n'][2], g['\n'][0]);
    // Windows-1251 assigns no character to 0x98. Its right edge of 0 marks an absent glyph, which
    // the overlap loop below skips.
    EXPECT_EQ(g[0x98][2], 0);
    // Cells never overlap: the pixels of one glyph are never shared with another.
    std::vector<int> owner(size_t(img.width) * img.height, -1);
    for (int b = 0; b < 256; ++b)
        for (uint32_t y = g[size_t(b)][1]; y < uint32_t(g[size_t(b)][1] + h) && g[size_t(b)][2];
             ++y)
            for (uint32_t x = g[size_t(b)][0]; x < g[size_t(b)][2]; ++x) {
                int& o = owner[size_t(y) * img.width + x];
                // A pixel still at -1 is unclaimed. Stopping at the first clash keeps one
                // misplaced cell from reporting every pixel it shares.
                ASSERT_EQ(o, -1) << b << " overlaps " << o;
                o = b;
            }
    EXPECT_THROW(content::RenderFontAtlas("/nonexistent.ttf", 16), content::ContentError);
}

// An outlined atlas keeps its glyphs white and puts a black rim around them, each inside its own
// cell; no outline leaves the picture as it was.
TEST(DrawWriters, OutlineRimsEachGlyphInsideItsCell) {
    const content::FontAtlas atlas = content::RenderFontAtlas(content::DefaultFontPath(), 16);
    EXPECT_EQ(content::OutlineGlyphs(atlas, 0).pixels, atlas.image.pixels);
    const plat::Image rimmed = content::OutlineGlyphs(atlas, 1.5f);
    ASSERT_EQ(rimmed.width, atlas.image.width);
    ASSERT_EQ(rimmed.height, atlas.image.height);
    const uint16_t h = atlas.glyphs.lineHeight;
    std::vector<bool> inCell(size_t(rimmed.width) * rimmed.height, false);
    // The outlined picture is judged by the cells of the atlas it came from, since OutlineGlyphs
    // returns only an image and the glyph table must stay valid for it.
    for (const auto& [left, top, right] : atlas.glyphs.glyphs)
        for (uint32_t y = top; y < uint32_t(top + h) && right > left; ++y)
            for (uint32_t x = left; x < right; ++x)
                inCell[size_t(y) * rimmed.width + x] = true;
    auto alpha = [](uint32_t p) { return p >> 24; };
    auto grey = [](uint32_t p) { return p & 0xFF; };
    size_t rim = 0;
    for (uint32_t y = 0; y < rimmed.height; ++y)
        for (uint32_t x = 0; x < rimmed.width; ++x) {
            const uint32_t before = atlas.image.At(x, y), after = rimmed.At(x, y);
            if (!inCell[size_t(y) * rimmed.width + x]) {
                ASSERT_EQ(alpha(after), 0u) << "ink outside the cells at " << x << ", " << y;
                continue;
            }
            EXPECT_GE(alpha(after), alpha(before)) << x << ", " << y;
            if (alpha(before) == 0xFF) {
                EXPECT_EQ(grey(after), 0xFFu) << "a glyph's solid ink stays white";
            }
            // Only pixels that went from fully clear to fully opaque are pure rim. Soft edges,
            // where white ink and black rim blend, have no exact grey to expect and are left out.
            if (alpha(before) == 0 && alpha(after) == 0xFF) {
                EXPECT_EQ(grey(after), 0u) << "the rim is black";
                ++rim;
            }
        }
    EXPECT_GT(rim, 1000u) << "the glyphs got no rim";
    // One radius below the accepted range and one above it.
    for (float bad : {-1.0f, 9.0f})
        EXPECT_THROW(content::OutlineGlyphs(atlas, bad), content::ContentError) << bad;
}

} // namespace
