// Bitmap fonts: text layout through the recording sprite draw, the font resource read and written
// by the engine, and the font server's cache.
#include <gtest/gtest.h>

#include "content/DrawWriters.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "platform/render/null/NullRenderDevice.h"
#include "tests/support/ResourceTestHelpers.h"

namespace {

// Points both globals at one recording device and clears them again. Tests declare it first, so it
// is destroyed last and the globals stay valid while fonts and servers are torn down.
struct FontDeviceScope {
    plat::NullRenderDevice device;
    FontDeviceScope() { g_pDevice = g_pSprite = &device; }
    ~FontDeviceScope() { g_pDevice = g_pSprite = nullptr; }
};

// Each entry gives left, top and right; the bottom is the top plus the line height of 20. That
// makes 'A' 7 wide, 'B' 10, the carriage return 3 and 0xC6 12. A character without an entry has
// zero width, so it neither draws nor moves the pen.
content::FontGlyphs TestGlyphs() {
    content::FontGlyphs g;
    g.lineHeight = 20;
    g.glyphs['A'] = {10, 0, 17};
    g.glyphs['B'] = {20, 0, 30};
    g.glyphs['\r'] = {60, 0, 63};
    g.glyphs[0xC6] = {40, 20, 52}; // Cyrillic capital Zhe
    return g;
}

// Builds the chain a font needs, picture to texture to font, in that order because each record
// stores the ID of the one before. The content must stay the first member, since the group
// initialisers below call into it.
struct FontContent {
    content::Content c;
    int images = c.AddGroup("Images", 20, "\\Images\\");
    int textures = c.AddGroup("Textures", NT_TEXTURE, "\\Textures\\");
    int fonts = c.AddGroup("Fonts", NT_FONT, "\\Fonts\\");
    ResourceID texture = RV_NONE_ID;
    ResourceID font = RV_NONE_ID;

    // Taking the picture as raw bytes lets a test pass something that cannot be decoded.
    explicit FontContent(std::string image = content::BuildPng(plat::Image(64, 64, 0x80FFFFFF))) {
        content::TextureRecord r;
        r.bitmap = c.AddEntry(images, "atlas.png", std::move(image));
        r.flags = 0x08;
        texture = content::AddTexture(c, textures, "atlas.tex", r);
        font = content::AddFont(c, fonts, "test.fnt", TestGlyphs(), texture);
    }
};

// Each member uses a raw pointer into the one above it. Destruction runs upwards from the font
// server, so none outlives what it points to.
struct Servers {
    std::unique_ptr<content::testing::Fixture> fx;
    std::unique_ptr<CRV_ResourceServers> servers;
    std::unique_ptr<CRV_FontServer> fonts;
    Servers(const content::Content& c, bool pack) {
        fx = pack ? content::testing::MakePackFixture(c) : content::testing::MakeLooseFixture(c);
        servers = std::make_unique<CRV_ResourceServers>(nullptr, fx->io.get(), 1049);
        fonts = std::make_unique<CRV_FontServer>(servers.get());
    }
};

// An expected sprite: where the glyph lands on screen and which part of the texture it shows.
struct Draw {
    float x, y;
    plat::Rect src;
};

TEST(Font, DrawTextLayout) {
    // The alignments count 0, 1, 2 for left, centre, right and for top, centre, bottom. They are
    // measured against the box, which does not clip: a box of 0 by 0 still draws the text.
    struct Row {
        const char* what;
        const char* text;
        int32_t boxW, boxH, hAlign, vAlign, topTrim, bottomTrim;
        std::vector<Draw> draws; // the font is drawn at (5, 7)
    };
    const plat::Rect a{10, 0, 17, 20}, b{20, 0, 30, 20};
    // Two lines are 40 high, so centring them in 100 gives 7 + (100 - 40) / 2 = 37. Right
    // alignment in 50 puts the 17 wide "AB" at 5 + 50 - 17 = 38 and the 7 wide "A" at 48. In the
    // negative case x is 5 + (0 - 7) / 2 with -3.5 rounded down to -4, giving 1; truncation would
    // give 2. Trims of 15 and 10 exceed the 20 rows of a glyph, so nothing is left to draw.
    const Row rows[] = {
        {"two lines centred", "AB\nA", 100, 100, 0, 1, 0, 0, {{5, 37, a}, {12, 37, b}, {5, 57, a}}},
        {"empty text", "", 100, 100, 1, 1, 0, 0, {}},
        {"zero glyph does not advance", "AZA", 0, 0, 0, 0, 0, 0, {{5, 7, a}, {12, 7, a}}},
        {"right aligned per line",
         "AB\nA",
         50,
         0,
         2,
         0,
         0,
         0,
         {{38, 7, a}, {45, 7, b}, {48, 27, a}}},
        {"trims cut rows, not the pen",
         "AB",
         0,
         0,
         0,
         0,
         2,
         3,
         {{5, 7, {10, 2, 17, 17}}, {12, 7, {20, 2, 30, 17}}}},
        {"trims past the glyph skip it", "AB", 0, 0, 0, 0, 15, 10, {}},
        {"bytes from 0x80 index unsigned",
         "A\xC6",
         0,
         0,
         0,
         0,
         0,
         0,
         {{5, 7, a}, {12, 7, {40, 20, 52, 40}}}},
        {"negative odd centring rounds down", "A", 0, 9, 1, 1, 0, 0, {{1, 1, a}}},
        {"a final line feed adds an empty line", "A\n", 0, 100, 0, 2, 0, 0, {{5, 67, a}}},
        {"carriage return is a glyph",
         "A\rA",
         0,
         0,
         0,
         0,
         0,
         0,
         {{5, 7, a}, {12, 7, {60, 0, 63, 20}}, {15, 7, a}}},
    };
    FontDeviceScope dev;
    FontContent fc;
    Servers s(fc.c, true);
    CRV_Font* font = s.fonts->GetFont(fc.font);
    ASSERT_TRUE(font);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dev.device.ClearRecords();
        font->DrawText(5, 7, row.boxW, row.boxH, row.text, row.hAlign, row.vAlign, row.topTrim,
                       row.bottomTrim, 0x80FFFFFF);
        // This has to end the test on a mismatch, because the loop below indexes the recorded
        // sprites by the expected count.
        ASSERT_EQ(dev.device.sprites.size(), row.draws.size());
        for (size_t i = 0; i < row.draws.size(); ++i) {
            const plat::SpriteDraw& d = dev.device.sprites[i].sprite;
            EXPECT_FLOAT_EQ(d.translation.x, row.draws[i].x) << i;
            EXPECT_FLOAT_EQ(d.translation.y, row.draws[i].y) << i;
            EXPECT_EQ(d.src.left, row.draws[i].src.left) << i;
            EXPECT_EQ(d.src.top, row.draws[i].src.top) << i;
            EXPECT_EQ(d.src.right, row.draws[i].src.right) << i;
            EXPECT_EQ(d.src.bottom, row.draws[i].src.bottom) << i;
            EXPECT_EQ(d.scaling.x, 1.0f);
            EXPECT_EQ(d.rotation, 0.0f);
            EXPECT_EQ(d.color, 0x80FFFFFFu);
            EXPECT_EQ(d.texture, font->GetTexture()->Frame(0));
        }
    }
    dev.device.ClearRecords();
    font->DrawText(0, 0, 10, 10, nullptr, 1, 1, 0, 0, 0xFFFFFFFF);
    EXPECT_TRUE(dev.device.sprites.empty());

    // The second argument is a line index from 0: "AB" is 7 + 10 = 17 wide, "A" is 7, and a line
    // past the end is 0.
    EXPECT_EQ(font->GetTextWidth("AB\nA", 0), 17);
    EXPECT_EQ(font->GetTextWidth("AB\nA", 1), 7);
    EXPECT_EQ(font->GetTextWidth("AB\nA", 5), 0);
    EXPECT_EQ(font->GetTextWidth(nullptr, 0), 0);
}

TEST(Font, UnbuiltTextureOrNoSpriteDrawsNothing) {
    FontDeviceScope dev;
    // The entry keeps its .png name but holds plain words, so no texture frame can be built. The
    // font itself still loads, and drawing has to cope with the missing frame.
    FontContent fc("not a picture at all, just words");
    ScopedLog log;
    Servers s(fc.c, true);
    CRV_Font* font = s.fonts->GetFont(fc.font);
    font->DrawText(0, 0, 0, 0, "AB", 0, 0, 0, 0, 0xFFFFFFFF);
    EXPECT_TRUE(dev.device.sprites.empty());

    // With a good picture this time, the null g_pSprite is the only reason left for drawing
    // nothing.
    FontContent good;
    Servers s2(good.c, true);
    g_pSprite = nullptr; // between a device reset's release and re-creation
    s2.fonts->GetFont(good.font)->DrawText(0, 0, 0, 0, "AB", 0, 0, 0, 0, 0xFFFFFFFF);
    EXPECT_TRUE(dev.device.sprites.empty());
}

TEST(Font, ServerCachesAndResolvesAfterGraphicsReset) {
    FontDeviceScope dev;
    FontContent fc;
    const int materials = fc.c.AddGroup("Materials", NT_MATERIAL, "\\Materials\\");
    content::AddMaterial(fc.c, materials, "m.mat", {}); // the graphics reset needs both tables
    Servers s(fc.c, true);
    CRV_Font* font = s.fonts->GetFont(fc.font);
    ASSERT_TRUE(font);
    EXPECT_EQ(s.fonts->GetFont(fc.font), font);
    EXPECT_EQ(s.fonts->GetFont(RV_NONE_ID), nullptr);
    // The group holds a single font, so index 9 does not exist; the answer is null, as for
    // RV_NONE_ID, and not a fatal error.
    EXPECT_EQ(s.fonts->GetFont(MakeResourceID(fc.fonts, 9)), nullptr);
    EXPECT_EQ(*font->GetTextureID(), fc.texture);
    EXPECT_EQ(font->m_nLineHeight, 20);
    EXPECT_EQ(font->m_aGlyphs['B'].bottom, 20);
    EXPECT_EQ(font->m_fScaleX, 1.0f);
    EXPECT_EQ(font->GetBlockInt(CRV_DataObject::W_TYPE), CRV_Font::kRecordType);

    ASSERT_TRUE(font->GetTexture()->Frame(0));
    // The reset drops the texture's frame but leaves the cached font and its texture object in
    // place. ResolveAll brings the frame back, so a caller can go on using the font pointer it
    // already holds.
    s.servers->GetGraphServer()->Reset();
    EXPECT_FALSE(font->GetTexture()->Frame(0));
    s.fonts->ResolveAll(s.servers.get());
    EXPECT_TRUE(font->GetTexture()->Frame(0));
}

TEST(Font, EngineWriterMatchesTheContentWriterAndReadsBack) {
    FontDeviceScope dev;
    FontContent fc;
    // Loose files, because the test needs a path on disk that it can write and read back.
    Servers s(fc.c, false);
    CRV_Font* font = s.fonts->GetFont(fc.font);
    ASSERT_TRUE(font);
    const auto disk = s.fx->io->GetLooseDiskPath(fc.font);
    ASSERT_TRUE(disk);
    // Taken before the engine overwrites the file, since this copy is the expected result.
    const std::string written = *plat::ReadWholeFile(*disk);
    ASSERT_EQ(written.size(), CRV_Font::kResourceSize);

    // The engine's writer, over the same loose file and its side file.
    CRV_BinaryServer* stream = s.servers->GetBinaryServer();
    // font->Write receives only the servers, so it finds its outputs through them: the binary
    // stream and the name server's side file must both be open before the call, and closed before
    // the files are compared.
    ASSERT_TRUE(stream->BeginWrite(fc.font));
    ASSERT_TRUE(s.servers->GetIDNameServer()->OpenWrite(fc.font));
    font->Write(s.servers.get());
    s.servers->GetIDNameServer()->Close();
    stream->EndWrite();
    EXPECT_EQ(*plat::ReadWholeFile(*disk), written);
    const auto side = plat::ReadWholeFile(*disk + ".hde");
    ASSERT_TRUE(side);
    // Going through c_str() ends the comparison at the first zero byte of the side file.
    EXPECT_EQ(std::string(side->c_str()), "atlas.tex");

    // Hand-checked offsets: block size and type, texture word, line height, glyph 'B'.
    const auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(written[at])) | uint32_t(uint8_t(written[at + 1])) << 8 |
               uint32_t(uint8_t(written[at + 2])) << 16 | uint32_t(uint8_t(written[at + 3])) << 24;
    };
    // The block takes 72 bytes, so the line height follows at 72 and the glyphs start at 74, six
    // bytes each. 'B' is 66, which puts its left edge at 74 + 396 = 470 and its right edge four
    // bytes later.
    EXPECT_EQ(u32(0), 72u);
    EXPECT_EQ(u32(4), 17u);
    EXPECT_EQ(u32(56), fc.texture);
    EXPECT_EQ(uint8_t(written[72]), 20);
    EXPECT_EQ(uint8_t(written[74 + 6 * 'B']), 20);
    EXPECT_EQ(uint8_t(written[74 + 6 * 'B' + 4]), 30);

    // A block bigger than the font's is a damaged resource, not an overrun.
    content::Content bad;
    const int g = bad.AddGroup("Fonts", NT_FONT, "\\Fonts\\");
    std::string bytes = written;
    // Byte 0 is the lowest byte of the block size, so this raises it from 72 to 200 and changes
    // nothing else.
    bytes[0] = char(200);
    const ResourceID badID = bad.AddEntry(g, "bad.fnt", bytes);
    Servers sb(bad, true);
    EXPECT_EQ(FatalMessage([&] { sb.fonts->GetFont(badID); }),
              FormatString(g_aStreamErrors[0], "bad.fnt"));
    // The fatal error breaks off the load halfway, and the stream must still end up closed.
    EXPECT_FALSE(sb.servers->GetBinaryServer()->IsReadOpen());
}

} // namespace
