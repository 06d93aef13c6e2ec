// Textures and materials through the graphics server, on fixture packs and loose trees made by
// the content writers, with the recording device.
#include <gtest/gtest.h>

#include "content/DrawWriters.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/draw/RV_GraphServer.h"
#include "platform/render/TextureLoad.h"
#include "platform/render/null/NullRenderDevice.h"
#include "tests/support/ResourceTestHelpers.h"

namespace {

using plat::Format;

constexpr int kImageType = 20;

// The recording device as the process's device, with the texture formats of a test.
struct DeviceScope {
    // Declared before the saved formats and published by the constructor. The destructor body runs
    // before members are destroyed, so g_pDevice is null again before this device goes away. Tests
    // declare their DeviceScope first, so that the server and its textures are torn down while the
    // device still exists.
    plat::NullRenderDevice device;
    // Copied by the member initialisers, before a test can assign the globals, and put back by the
    // destructor. Without that a test that picks A4R4G4B4 would change the formats of every test
    // run after it, and some of them rely on the starting values.
    Format alpha = g_AlphaTextureFormat, opaque = g_OpaqueTextureFormat;
    DeviceScope() { g_pDevice = &device; }
    ~DeviceScope() {
        g_pDevice = nullptr;
        g_AlphaTextureFormat = alpha;
        g_OpaqueTextureFormat = opaque;
    }
};

// A content tree with one group for each kind of entry. The member c has to stay first, because
// the group numbers below it are initialised by calling into it, in declaration order.
struct Graphics {
    content::Content c;
    int images = c.AddGroup("Images", kImageType, "\\Images\\");
    int textures = c.AddGroup("Textures", NT_TEXTURE, "\\Textures\\");
    int materials = c.AddGroup("Materials", NT_MATERIAL, "\\Materials\\");

    ResourceID Png(const std::string& name, const plat::Image& image) {
        return c.AddEntry(images, name, content::BuildPng(image));
    }
    // Stores the bytes as they are, which is how tests put in a TGA or a damaged picture that
    // BuildPng would not produce.
    ResourceID Raw(const std::string& name, std::string bytes) {
        return c.AddEntry(images, name, std::move(bytes));
    }
    ResourceID Texture(const std::string& name, const content::TextureRecord& r) {
        return content::AddTexture(c, textures, name, r);
    }
};

struct Opened {
    // The server works on the raw io pointer owned by this fixture. Members are destroyed in
    // reverse order, so the fixture must be declared before the server to outlive it.
    std::unique_ptr<content::testing::Fixture> fx;
    std::unique_ptr<CRV_GraphServer> server;
};

// Builds the fixture first and then a server on its io. Tests add all their entries before calling
// this. With pack false the same content is laid out as loose files, where side files can name the
// images.
Opened Open(const content::Content& c, bool pack = true) {
    Opened o;
    o.fx = pack ? content::testing::MakePackFixture(c) : content::testing::MakeLooseFixture(c);
    o.server = std::make_unique<CRV_GraphServer>(o.fx->io.get());
    return o;
}

uint32_t Alpha(uint32_t argb) {
    return argb >> 24;
}

// 32-bit TGA, top-left origin, BGRA rows.
std::string Tga32(const plat::Image& img) {
    content::ByteWriter w;
    // The header up to the image origin: no ID field, no colour map, type 2 for uncompressed true
    // colour, five zero bytes of colour map description, then x and y origin 0.
    w.U8(0).U8(0).U8(2).U32(0).U8(0).U16(0).U16(0);
    // In the last byte, 0x28, the low four bits give 8 alpha bits and 0x20 puts the first row at
    // the top. That is why the pixels can be written below in their stored order without flipping.
    w.U16(uint16_t(img.width)).U16(uint16_t(img.height)).U8(32).U8(0x28);
    // A pixel is 0xAARRGGBB, so writing its bytes from the lowest up gives blue, green, red,
    // alpha. For 0x80FF0000 that is 00 00 FF 80.
    for (uint32_t p : img.pixels)
        w.U8(uint8_t(p)).U8(uint8_t(p >> 8)).U8(uint8_t(p >> 16)).U8(uint8_t(p >> 24));
    return w.Take();
}

TEST(GraphServer, MaskRedBecomesAlphaByFormat) {
    struct Row {
        Format format;
        bool alphaFlag; // else the opaque format
        uint32_t expected[4];
    };
    // Alpha is read back widened to eight bits. With four bits 100 becomes step 6 of 15, read as 6
    // * 17 = 102, and 200 becomes step 12, read as 204. With one bit 100 falls to 0 and 200 rises
    // to 255. R5G6B5 has no alpha, so its pixels read as opaque whatever the mask holds.
    const Row rows[] = {
        {Format::A8R8G8B8, true, {0, 100, 200, 255}},  {Format::A4R4G4B4, true, {0, 102, 204, 255}},
        {Format::A1R5G5B5, true, {0, 0, 255, 255}},    {Format::A8R3G3B2, true, {0, 100, 200, 255}},
        {Format::R5G6B5, false, {255, 255, 255, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(plat::FormatName(row.format));
        DeviceScope dev;
        // The global the row does not test gets a different format, so choosing the wrong one of
        // the two fails the GetFormat check below.
        g_AlphaTextureFormat = row.alphaFlag ? row.format : Format::A8R8G8B8;
        g_OpaqueTextureFormat = row.alphaFlag ? Format::R5G6B5 : row.format;
        Graphics g;
        plat::Image mask(4, 1);
        const uint32_t reds[4] = {0, 100, 200, 255};
        // For x = 1 the mask pixel is 0xFF6400FF. Its blue is full in all four pixels, so an alpha
        // taken from blue would read 255 everywhere.
        for (uint32_t x = 0; x < 4; ++x)
            mask.At(x, 0) = 0xFF000000u | reds[x] << 16 | 0x00FF; // blue must not leak in
        content::TextureRecord r;
        r.bitmap = g.Png("pic.png", plat::Image(4, 1, 0xFF204060));
        r.mask = g.Png("mask.png", mask);
        // Flag 0x08 asks for the alpha format. The opaque row has a mask but no flag, which shows
        // that a mask alone does not switch the format.
        r.flags = row.alphaFlag ? 0x08 : 0;
        const ResourceID id = g.Texture("t.tex", r);
        auto o = Open(g.c);
        const TextureEntry* e = o.server->GetTexture(id);
        ASSERT_TRUE(e && e->bBuilt);
        const auto& tex = e->Frame(0);
        ASSERT_TRUE(tex);
        EXPECT_EQ(tex->GetFormat(), row.format);
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(Alpha(tex->Level(0)->At(x, 0)), row.expected[x]) << "x=" << x;
            // The colour must come back exactly, even for formats with few colour bits, so only
            // alpha follows the precision of the format here. Four bits of red would have turned
            // 0x20 into 0x22.
            EXPECT_EQ(tex->Level(0)->At(x, 0) & 0xFFFFFF, 0x204060u);
        }
    }
}

TEST(GraphServer, SmallerMaskLeavesOpaqueOutsideAndMaskOnlyIsBlank) {
    DeviceScope dev;
    Graphics g;
    content::TextureRecord r;
    r.bitmap = g.Png("pic.png", plat::Image(8, 8, 0xFF808080));
    // The 4 by 4 mask covers only the top left quarter of the 8 by 8 picture. It is laid over it
    // at its own size, not stretched.
    r.mask = g.Png("mask.png", plat::Image(4, 4, 0xFF000000)); // red 0: transparent
    r.flags = 0x08;
    const ResourceID masked = g.Texture("masked.tex", r);
    content::TextureRecord onlyMask;
    // The same mask without a bitmap. The record is valid, but there is no picture to take a size
    // from, and the 4 by 4 of the mask is not used either: the result is a black 256 by 256
    // texture.
    onlyMask.mask = r.mask;
    const ResourceID blank = g.Texture("blank.tex", onlyMask);
    auto o = Open(g.c);

    const auto& tex = o.server->GetTexture(masked)->Frame(0);
    ASSERT_TRUE(tex);
    // (3, 3) is the last pixel under the mask. (4, 3) and (3, 4) are the first ones past its right
    // and bottom edges, so an error of one pixel in either direction shows.
    EXPECT_EQ(Alpha(tex->Level(0)->At(3, 3)), 0u);
    EXPECT_EQ(Alpha(tex->Level(0)->At(4, 3)), 255u);
    EXPECT_EQ(Alpha(tex->Level(0)->At(3, 4)), 255u);

    const auto& b = o.server->GetTexture(blank)->Frame(0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), 256u);
    EXPECT_EQ(b->Height(), 256u);
    EXPECT_EQ(b->Level(0)->At(10, 10) & 0xFFFFFF, 0u);
}

TEST(GraphServer, Tga32ForcesAlphaFormat) {
    DeviceScope dev;
    g_AlphaTextureFormat = Format::A4R4G4B4;
    Graphics g;
    plat::Image img(2, 2, 0x80FF0000);
    content::TextureRecord r;
    // The record sets no flags, so the alpha format and the TF_ALPHA bit checked below can only
    // come from the picture having 32 bits.
    r.bitmap = g.Raw("pic.tga", Tga32(img));
    const ResourceID id = g.Texture("t.tex", r);
    auto o = Open(g.c);
    const TextureEntry* e = o.server->GetTexture(id);
    ASSERT_TRUE(e->Frame(0));
    EXPECT_EQ(e->Frame(0)->GetFormat(), Format::A4R4G4B4);
    EXPECT_TRUE(e->nFlags & TF_ALPHA);
    EXPECT_EQ(Alpha(e->Frame(0)->Level(0)->At(0, 0)), 0x88u); // 0x80 kept as four bits
}

TEST(GraphServer, SheetIsCutIntoFrames) {
    DeviceScope dev;
    Graphics g;
    plat::Image sheet(256, 128);
    // Each pixel records its own position, x in green and y in blue, so a pixel in a frame tells
    // where on the sheet it was cut. Both fit a byte, as x stays below 256 and y below 128.
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            sheet.At(x, y) = 0xFF000000u | x << 8 | y;
    content::TextureRecord r;
    r.bitmap = g.Png("sheet.png", sheet);
    r.columns = 4, r.rows = 2, r.frameCount = 8;
    r.flags = 0x02;
    const ResourceID id = g.Texture("sheet.tex", r);
    auto o = Open(g.c);
    const TextureEntry* e = o.server->GetTexture(id);
    ASSERT_EQ(e->frames.size(), 8u);
    // Frames run along the rows. With 4 columns, frame 5 is column 1 of row 1, so its 64 by 64
    // pixels start at (64, 64) and end at (127, 127).
    const auto& f5 = e->Frame(5);
    ASSERT_TRUE(f5);
    EXPECT_EQ(f5->Width(), 64u);
    EXPECT_EQ(f5->Height(), 64u);
    EXPECT_EQ(f5->Level(0)->At(0, 0), 0xFF000000u | 64u << 8 | 64u);
    EXPECT_EQ(f5->Level(0)->At(63, 63), 0xFF000000u | 127u << 8 | 127u);
    EXPECT_EQ(o.server->GetTexture(id), e) << "built once";
}

TEST(GraphServer, FrameEdgeCases) {
    DeviceScope dev;
    Graphics g;
    const ResourceID pic = g.Png("pic.png", plat::Image(64, 64, 0xFFFFFFFF));
    content::TextureRecord none;
    // A frame count of 0 is not an error: the entry is marked built and simply has no frames.
    none.bitmap = pic, none.frameCount = 0;
    const ResourceID zero = g.Texture("zero.tex", none);
    // Columns 0 count as 1; frames past the rows are clipped, not read outside the sheet.
    content::TextureRecord odd;
    odd.bitmap = pic, odd.columns = 0, odd.rows = 1, odd.frameCount = 3;
    const ResourceID clipped = g.Texture("odd.tex", odd);
    content::TextureRecord narrow;
    // 64 pixels over 100 columns is 0.64 of a pixel for a frame, which truncates to a width of 0.
    // No texture can be made of that, and unlike the clipped sheet this is fatal.
    narrow.bitmap = pic, narrow.columns = 100, narrow.frameCount = 2;
    const ResourceID tooNarrow = g.Texture("narrow.tex", narrow);
    ScopedLog log;
    auto o = Open(g.c);

    const TextureEntry* e = o.server->GetTexture(zero);
    EXPECT_TRUE(e->bBuilt);
    EXPECT_TRUE(e->frames.empty());

    e = o.server->GetTexture(clipped);
    // The one column and one row make each frame 64 by 64, so frames 1 and 2 lie wholly below the
    // sheet. They are still created, as black textures, and the two of them give a single warning.
    ASSERT_EQ(e->frames.size(), 3u);
    EXPECT_EQ(log.Count("WARNING: texture"), 1);
    ASSERT_TRUE(e->Frame(1));
    EXPECT_EQ(e->Frame(1)->Level(0)->At(5, 5) & 0xFFFFFF, 0u) << "outside the sheet";
    EXPECT_EQ(e->Frame(0)->Level(0)->At(5, 5), 0xFFFFFFFFu);

    EXPECT_EQ(FatalMessage([&] { o.server->GetTexture(tooNarrow); }), "can`t creat Tmp Texture");
}

TEST(GraphServer, ComputeFrameRectsTruncatesRealEdges) {
    // Passed nowhere and not set as g_pDevice: the function needs only the size of the texture.
    plat::NullRenderDevice device;
    std::shared_ptr<plat::Texture> t;
    ASSERT_EQ(device.CreateTexture(100, 50, 1, false, Format::A8R8G8B8, t), plat::Result::Ok);
    // Four frames in 3 columns and 2 rows of a 100 by 50 texture. A column is 33.33 wide, and each
    // edge is computed as a real number before it is cut: 33, 66, 100. Cutting the width first
    // would end the row at 99 and lose a pixel column.
    const auto rects = ComputeFrameRects(t.get(), 4, 3, 2);
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0].right, 33);
    // Equals the right edge of frame 0, so neighbours share an edge and leave neither gap nor
    // overlap.
    EXPECT_EQ(rects[1].left, 33);
    EXPECT_EQ(rects[1].right, 66);
    EXPECT_EQ(rects[2].right, 100);
    EXPECT_EQ(rects[3].top, 25);
    EXPECT_EQ(rects[3].bottom, 50);
    // No texture or no frames gives an empty list rather than a failure.
    EXPECT_TRUE(ComputeFrameRects(nullptr, 1, 1, 1).empty());
    EXPECT_TRUE(ComputeFrameRects(t.get(), 0, 1, 1).empty());
}

TEST(GraphServer, ColourKeyComparesFullArgb) {
    struct Row {
        uint32_t key;
        bool alphaFormat;
        uint32_t expected;
    };
    const Row rows[] = {
        {0xFFFF00FF, true, 0x00000000},  // matches: transparent black
        {0x00FF00FF, true, 0xFFFF00FF},  // no alpha in the key: never matches an opaque pixel
        {0xFFFF00FF, false, 0xFF000000}, // an opaque format keeps keyed pixels opaque black
        {0x000000FF, true, 0xFFFF00FF},  // the construction default matches nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        DeviceScope dev;
        Graphics g;
        // Pixel 0 has the magenta that the keys aim at and pixel 1 is a green that must survive
        // every row. The size is already a power of two, so no scaling can blend the two.
        plat::Image img(2, 1, 0xFF00FF00);
        img.At(0, 0) = 0xFFFF00FF;
        content::TextureRecord r;
        r.bitmap = g.Png("pic.png", img);
        r.colourKey = row.key;
        r.flags = row.alphaFormat ? 0x02 : 0;
        const ResourceID id = g.Texture("t.tex", r);
        auto o = Open(g.c);
        const auto& tex = o.server->GetTexture(id)->Frame(0);
        ASSERT_TRUE(tex);
        EXPECT_EQ(tex->Level(0)->At(0, 0), row.expected);
        EXPECT_EQ(tex->Level(0)->At(1, 0), 0xFF00FF00u);
    }
}

TEST(GraphServer, SizesRoundUpToPowersOfTwo) {
    DeviceScope dev;
    Graphics g;
    content::TextureRecord r;
    r.bitmap = g.Png("pic.png", plat::Image(100, 60, 0xFF102030));
    const ResourceID id = g.Texture("t.tex", r);
    auto o = Open(g.c);
    const auto& tex = o.server->GetTexture(id)->Frame(0);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->Width(), 128u);
    EXPECT_EQ(tex->Height(), 64u);
    // The far corner lies outside the original 100 by 60 and still has the picture's colour, so
    // the area gained by rounding up is filled and not left blank.
    EXPECT_EQ(tex->Level(0)->At(127, 63), 0xFF102030u);
}

// A picture that does not decode is logged and the game goes on. A sheet of frames is cut at
// once, so it is found out at once and its frames stay empty; a picture used whole is decoded on a
// worker, so damage past its header is found when it is first drawn: it shows nothing then.
TEST(GraphServer, UndecodableImageIsLoggedNotFatal) {
    std::string cut = content::BuildPng(plat::Image(20, 10, 0xFF405060));
    // A PNG ends with a 12 byte IEND chunk, so dropping 30 bytes also cuts into the chunk before
    // it. The header at the front stays whole, which is why this case still gets a frame.
    cut.resize(cut.size() - 30);
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t frames;
        bool frameMade;
    };
    const Case cases[] = {
        {"no picture, two frames", "\x89PNG\r\n\x1a\n-garbage-that-is-no-picture", 2, false},
        {"no picture, used whole", "\x89PNG\r\n\x1a\n-garbage-that-is-no-picture", 1, false},
        {"data cut short, used whole", cut, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScope dev;
        Graphics g;
        content::TextureRecord r;
        r.bitmap = g.Raw("bad.png", c.bytes);
        // As many columns as frames, so two frames stand side by side and force a cut, while one
        // frame uses the whole picture.
        r.frameCount = c.frames, r.columns = c.frames;
        const ResourceID id = g.Texture("t.tex", r);
        ScopedLog log;
        auto o = Open(g.c);
        const TextureEntry* e = o.server->GetTexture(id);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->bBuilt);
        ASSERT_EQ(e->frames.size(), c.frames);
        ASSERT_EQ(e->Frame(0) != nullptr, c.frameMade);
        // Has to come before the log is checked. Damage past the header shows up only when the
        // picture is first used, so reading the level here makes sure the message has been
        // written.
        if (c.frameMade) {
            EXPECT_EQ(e->Frame(0)->Level(0)->At(0, 0) & 0xFFFFFF, 0u) << "shows nothing";
        }
        // All three cases log the same line, with the IDs as signed numbers and -1 for the absent
        // mask. It names R5G6B5, so the test depends on g_OpaqueTextureFormat still having its
        // starting value.
        EXPECT_NE(log.Text().find("Error create texture IDTexture=" + std::to_string(int32_t(id)) +
                                  " IDBitmap=" + std::to_string(int32_t(r.bitmap)) +
                                  " IDMask=-1 Format=D3DFMT_R5G6B5 Res=D3DXERR_INVALIDDATA flags=0\n"),
                  std::string::npos)
            << log.Text();
    }
}

TEST(GraphServer, RecordFailures) {
    DeviceScope dev;
    Graphics g;
    const ResourceID empty = g.c.AddEntry(g.textures, "empty.tex", "");
    // A default record has -1 for both the bitmap and the mask, and a texture needs at least one
    // of them.
    const ResourceID neither = g.Texture("neither.tex", content::TextureRecord{});
    const ResourceID shortRecord =
        g.c.AddEntry(g.textures, "short.tex", content::BuildTextureRecord({}).substr(0, 20));
    const ResourceID emptyMaterial = g.c.AddEntry(g.materials, "empty.mat", "");
    const ResourceID shortMaterial =
        g.c.AddEntry(g.materials, "short.mat", content::BuildMaterialRecord({}).substr(0, 80));
    ScopedLog log;
    auto o = Open(g.c);
    // FatalMessage hands back the text of the fatal error, so one server can go through all the
    // failures in turn.
    EXPECT_EQ(FatalMessage([&] { o.server->GetTexture(empty); }),
              "File Size is Zero IDTexture=" + std::to_string(int32_t(empty)) + "\n");
    EXPECT_EQ(FatalMessage([&] { o.server->GetTexture(neither); }),
              "File failed IDBitmap=-1,IDMask=-1\n");
    EXPECT_EQ(FatalMessage([&] { o.server->GetTexture(shortRecord); }),
              FormatString(g_aStreamErrors[0], "short.tex"));
    EXPECT_EQ(FatalMessage([&] { o.server->GetMaterial(emptyMaterial); }),
              "File Size is Zero IDMaterial=" + std::to_string(int32_t(emptyMaterial)) + "\n");
    EXPECT_EQ(FatalMessage([&] { o.server->GetMaterial(shortMaterial); }),
              FormatString(g_aStreamErrors[0], "short.mat"));
    // An ID past the table is only logged.
    EXPECT_EQ(o.server->GetTexture(MakeResourceID(g.textures, 50)), nullptr);
    EXPECT_EQ(o.server->GetMaterial(RV_NONE_ID), nullptr);
    // One line for each of the two lookups above. Here RV_NONE_ID is logged like any ID out of
    // range, whereas the mesh server returns null for it silently.
    EXPECT_EQ(log.Count("GSE: Offset>PicCount\n"), 2);
}

TEST(GraphServer, MaterialsAreReadAgainAndResolveTheirTexture) {
    DeviceScope dev;
    Graphics g;
    content::TextureRecord tr;
    tr.bitmap = g.Png("pic.png", plat::Image(4, 4, 0xFFFFFFFF));
    const ResourceID tex = g.Texture("t.tex", tr);
    content::MaterialRecord m;
    m.texture = tex;
    m.material.diffuse = {1, 0.5f, 0.25f, 0.75f};
    m.material.emissive = {0.1f, 0.2f, 0.3f, 0.4f};
    m.material.power = 7;
    m.flags = 1;
    const ResourceID textured = content::AddMaterial(g.c, g.materials, "a.mat", m);
    // Only the flag differs from the first material and the texture ID is still there. With flag 1
    // clear the ID is ignored, so pTexture stays null.
    m.flags = 0;
    const ResourceID plain = content::AddMaterial(g.c, g.materials, "b.mat", m);
    auto o = Open(g.c);

    MaterialEntry* e = o.server->GetMaterial(textured);
    ASSERT_TRUE(e);
    // The material points at the server's own texture entry, the same one GetTexture returns, and
    // not at a copy.
    EXPECT_EQ(e->pTexture, o.server->GetTexture(tex));
    EXPECT_FLOAT_EQ(e->material.diffuse.a, 0.75f);
    EXPECT_FLOAT_EQ(e->material.emissive.b, 0.3f);
    EXPECT_FLOAT_EQ(e->material.power, 7);
    e->material.diffuse.a = 0; // a caller's change is undone by the next read
    // The same entry is filled again in place, so pointers from earlier calls stay valid but any
    // edits made through them are lost.
    EXPECT_EQ(o.server->GetMaterial(textured), e);
    EXPECT_FLOAT_EQ(e->material.diffuse.a, 0.75f);

    EXPECT_EQ(o.server->GetMaterial(plain)->pTexture, nullptr);
}

TEST(GraphServer, ResetRebuildsEvenRecordsMarkedRead) {
    DeviceScope dev;
    Graphics g;
    content::TextureRecord r;
    r.bitmap = g.Png("pic.png", plat::Image(4, 4, 0xFFFFFFFF));
    r.flags = 0x10;
    const ResourceID id = g.Texture("t.tex", r);
    content::AddMaterial(g.c, g.materials, "m.mat", {}); // Reset needs both tables
    auto o = Open(g.c);
    const TextureEntry* e = o.server->GetTexture(id);
    ASSERT_TRUE(e->Frame(0));
    o.server->Reset();
    // The old pointer is read on purpose: Reset empties the entry where it stands and does not
    // move it. The next GetTexture then builds the frames again, in spite of flag 0x10.
    EXPECT_FALSE(e->bBuilt);
    EXPECT_FALSE(e->Frame(0));
    e = o.server->GetTexture(id);
    EXPECT_TRUE(e->Frame(0));
}

TEST(GraphServer, LooseSideFilesNameTheImages) {
    DeviceScope dev;
    Graphics g;
    const ResourceID pic = g.Png("pic.png", plat::Image(4, 4, 0xFF00FF00));
    content::TextureRecord r; // the record's IDs are stale: the side file decides
    const ResourceID id = g.c.AddEntry(g.textures, "t.tex", content::BuildTextureRecord(r), false,
                                       {"pic.png", "None"});
    // Acts on the entry added last, so it must follow its AddEntry directly, before another
    // texture goes into the group.
    g.c.GetGroup(g.textures).entries.back().sidePath = content::SidePath::ReplacesExtension;
    content::MaterialRecord m;
    m.flags = 1;
    const ResourceID mat =
        g.c.AddEntry(g.materials, "m.mat", content::BuildMaterialRecord(m), false, {"t.tex"});
    g.c.GetGroup(g.materials).entries.back().sidePath = content::SidePath::ReplacesExtension;

    auto loose = Open(g.c, false);
    const TextureEntry* e = loose.server->GetTexture(id);
    EXPECT_EQ(e->nBitmapID, pic);
    ASSERT_TRUE(e->Frame(0));
    // The side file of the material names t.tex, which resolves to the entry already built above.
    EXPECT_EQ(loose.server->GetMaterial(mat)->pTexture, e);

    auto pack = Open(g.c, true); // no side files in pack mode
    EXPECT_EQ(FatalMessage([&] { pack.server->GetTexture(id); }),
              "File failed IDBitmap=-1,IDMask=-1\n");
}

TEST(GraphServer, MipChainIsRebuiltAfterMasking) {
    DeviceScope dev;
    Graphics g;
    content::TextureRecord r;
    r.bitmap = g.Png("pic.png", plat::Image(4, 4, 0xFFFFFFFF));
    r.mask = g.Png("mask.png", plat::Image(4, 4, 0xFF000000));
    r.flags = 0x04 | 0x08;
    const ResourceID id = g.Texture("t.tex", r);
    auto o = Open(g.c);
    // A 4 by 4 picture has levels of 4, 2 and 1. The picture is opaque and the mask fully
    // transparent, so alpha 0 in the single pixel of the last level means the chain was made from
    // the masked picture.
    const auto& tex = o.server->GetTexture(id)->Frame(0);
    ASSERT_TRUE(tex);
    ASSERT_EQ(tex->GetLevelCount(), 3u);
    EXPECT_EQ(Alpha(tex->Level(2)->At(0, 0)), 0u);
}

} // namespace
