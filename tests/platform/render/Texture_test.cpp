/*
 * Tests textures through the pixels they read back. Levels are filled by whole images, through a
 * lock, by copying between textures or by decoding a PNG written on the spot, and are then read
 * with Level() and compared as 0xAARRGGBB values. A lock has to be closed with UnlockRect before
 * its pixels are checked. The loading tests create their textures through a NullRenderDevice and
 * look at the size, level count and format as well as the pixels.
 */
#include "platform/render/TextureLoad.h"
#include "platform/render/null/NullRenderDevice.h"

#include <gtest/gtest.h>

namespace {

using plat::Format;
using plat::Image;
using plat::Result;
using plat::Texture;

// Alpha is cut to the bits the format has and widened back to eight: with one bit only the top bit
// counts, so 0x80 becomes 0xFF and 0x7F becomes 0, and a format without alpha gives 0xFF. Red,
// green and blue come back unchanged even where the format's colour channels are narrower than
// eight bits.
TEST(TextureFormats, AlphaSurvivesAsTheLogicalFormatAllows) {
    struct Case {
        Format format;
        uint32_t in, out;
    };
    const Case cases[] = {
        {Format::A8R8G8B8, 0x7F123456, 0x7F123456},
        {Format::A8R3G3B2, 0x7F123456, 0x7F123456},
        {Format::A4R4G4B4, 0x7F123456, 0x77123456}, // (0x7F >> 4) * 17
        {Format::A4R4G4B4, 0xFF123456, 0xFF123456},
        {Format::A1R5G5B5, 0x80123456, 0xFF123456},
        {Format::A1R5G5B5, 0x7F123456, 0x00123456},
        {Format::R5G6B5, 0x00123456, 0xFF123456}, // opaque: a mask or key gives no transparency
        {Format::X8R8G8B8, 0x00123456, 0xFF123456},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::QuantizeAlpha(c.format, c.in), c.out) << plat::FormatName(c.format);
        // The same rule holds for pixels written through a lock.
        Texture t(2, 2, 1, c.format, false);
        plat::LockedRect lr;
        ASSERT_EQ(t.LockRect(0, lr), Result::Ok);
        // In a 2 x 2 level index 3 is the last pixel, the one read below as At(1, 1).
        lr.bits[3] = c.in;
        EXPECT_EQ(t.LockRect(0, lr), Result::InvalidCall) << "second lock";
        // Taken while the lock is still open, so the rise checked below has to come from
        // UnlockRect.
        const uint64_t before = t.Version();
        ASSERT_EQ(t.UnlockRect(0), Result::Ok);
        EXPECT_GT(t.Version(), before);
        EXPECT_EQ(t.Level(0)->At(1, 1), c.out) << plat::FormatName(c.format);
    }
}

TEST(TextureCopy, RectanglesAreClippedToBothTextures) {
    Texture sheet(4, 4, 1, Format::A8R8G8B8, false);
    Image src(4, 4);
    // Each pixel carries its own index, y * 4 + x, so a copied value tells where it came from: (3,
    // 3) holds 0x0F and (2, 2) holds 0x0A.
    for (uint32_t i = 0; i < 16; ++i)
        src.pixels[i] = 0xFF000000u | i;
    ASSERT_EQ(sheet.SetLevel(0, src), Result::Ok);
    Texture frame(2, 2, 1, Format::A8R8G8B8, false);
    // A rectangle hanging off the sheet's bottom-right corner copies only what exists.
    ASSERT_EQ(plat::CopyRect(sheet, 0, {3, 3, 5, 5}, frame, 0, 0, 0), Result::Ok);
    // One source pixel exists, so one is written; the other three keep the zero of a fresh
    // A8R8G8B8 texture.
    EXPECT_EQ(frame.Level(0)->pixels, (std::vector<uint32_t>{0xFF00000F, 0, 0, 0}));
    // Frame (1, 1) of a 2 x 2 cut.
    ASSERT_EQ(plat::CopyRect(sheet, 0, {2, 2, 4, 4}, frame, 0, 0, 0), Result::Ok);
    EXPECT_EQ(frame.Level(0)->pixels,
              (std::vector<uint32_t>{0xFF00000A, 0xFF00000B, 0xFF00000E, 0xFF00000F}));
    // Fully outside: nothing changes, no fault.
    EXPECT_EQ(plat::CopyRect(sheet, 0, {100, -50, 200, -10}, frame, 0, 0, 0), Result::Ok);
    // Now the target position lies outside: a 4 x 4 area placed at (-10, 7) misses the 2 x 2 frame
    // on both axes.
    EXPECT_EQ(plat::CopyRect(sheet, 0, {0, 0, 4, 4}, frame, 0, -10, 7), Result::Ok);
    EXPECT_EQ(frame.Level(0)->At(0, 0), 0xFF00000Au);
}

// Each side is rounded up to a power of two on its own, 3 to 4 and 5 to 8, and the 300 levels
// asked for are limited to what a 4 x 8 chain has.
TEST(TextureLoad, DefaultSizeRoundsUpAndBuildsTheChain) {
    plat::NullRenderDevice device;
    Image img(3, 5, 0xFF336699);
    std::vector<uint8_t> png;
    ASSERT_TRUE(plat::WritePng(img, png));
    std::shared_ptr<Texture> tex;
    plat::ImageFileInfo info;
    ASSERT_EQ(plat::CreateTextureFromFileInMemory(device, png.data(), png.size(),
                                                  plat::kDefaultSize, plat::kDefaultSize, 300,
                                                  Format::R5G6B5, 0, tex, &info),
              Result::Ok);
    // The info describes the picture in the file, not the enlarged texture.
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(tex->Width(), 4u);
    EXPECT_EQ(tex->Height(), 8u);
    EXPECT_EQ(tex->GetLevelCount(), 4u); // 4x8, 2x4, 1x2, 1x1
    // A picture of one colour stays that colour through any resizing and averaging, so the
    // smallest level can be compared exactly.
    EXPECT_EQ(tex->Level(3)->At(0, 0), 0xFF336699u);
    EXPECT_EQ(tex->GetFormat(), Format::R5G6B5);

    std::shared_ptr<Texture> bad;
    const uint8_t garbage[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(plat::CreateTextureFromFileInMemory(device, garbage, sizeof garbage,
                                                  plat::kDefaultSize, plat::kDefaultSize, 1,
                                                  Format::A8R8G8B8, 0, bad),
              Result::InvalidData);
    // A failed load leaves the caller's pointer empty.
    EXPECT_FALSE(bad);
}

TEST(TextureLoad, ColourKeyComparesFullArgb) {
    plat::NullRenderDevice device;
    // Both sides are already powers of two, so nothing is resampled and the two pixels can be
    // checked one by one.
    Image img(2, 1);
    img.At(0, 0) = 0xFFFF00FF; // magenta, opaque
    img.At(1, 0) = 0xFF00FF00;
    std::vector<uint8_t> png;
    ASSERT_TRUE(plat::WritePng(img, png));
    struct Case {
        uint32_t key;
        Format format;
        uint32_t first;
    };
    const Case cases[] = {
        {0xFFFF00FF, Format::A8R8G8B8, 0x00000000}, // matches: transparent black
        {0x00FF00FF, Format::A8R8G8B8, 0xFFFF00FF}, // alpha 0 never matches an opaque pixel
        {0x000000FF, Format::A8R8G8B8, 0xFFFF00FF}, // the records' construction default
        {0xFFFF00FF, Format::R5G6B5, 0xFF000000},   // opaque format: keyed pixels turn black
    };
    for (const Case& c : cases) {
        std::shared_ptr<Texture> tex;
        ASSERT_EQ(plat::CreateTextureFromFileInMemory(device, png.data(), png.size(),
                                                      plat::kDefaultSize, plat::kDefaultSize, 1,
                                                      c.format, c.key, tex),
                  Result::Ok);
        EXPECT_EQ(tex->Level(0)->At(0, 0), c.first) << std::hex << c.key;
        // The neighbour differs from every key in the table and is opaque, so it has to survive
        // each case unchanged.
        EXPECT_EQ(tex->Level(0)->At(1, 0), 0xFF00FF00u);
    }
}

// A level nothing has written reads as the format's zero, whichever way it is first reached, and a
// level replaced whole takes the new pixels under the format's alpha rule while the others keep
// theirs.
TEST(TextureLevels, UnwrittenLevelsReadAsTheFormatsZero) {
    struct Case {
        Format format;
        uint32_t zero;
    };
    const Case cases[] = {
        {Format::A8R8G8B8, 0x00000000},
        {Format::X8R8G8B8, 0xFF000000},
        {Format::R5G6B5, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::FormatName(c.format));
        Texture t(4, 2, 3, c.format, false);
        EXPECT_EQ(t.Level(0)->pixels, std::vector<uint32_t>(8, c.zero));
        plat::LockedRect lr;
        ASSERT_EQ(t.LockRect(1, lr), Result::Ok);
        // Level 1 is 2 x 1 and is first reached through the lock, where level 0 was first reached
        // through Level().
        EXPECT_EQ(lr.bits[0], c.zero);
        EXPECT_EQ(lr.bits[1], c.zero);
        ASSERT_EQ(t.UnlockRect(1), Result::Ok);

        Image replaced(4, 2, 0x12345678);
        ASSERT_EQ(t.SetLevel(0, std::move(replaced)), Result::Ok);
        // The alpha 0x12 stays in A8R8G8B8 and becomes 0xFF in the two formats without alpha.
        EXPECT_EQ(t.Level(0)->pixels,
                  std::vector<uint32_t>(8, plat::QuantizeAlpha(c.format, 0x12345678)));
        EXPECT_EQ(t.Level(2)->pixels, std::vector<uint32_t>(1, c.zero));
        // The chain rebuilt from it reaches every level.
        ASSERT_EQ(plat::RebuildMipChain(t), Result::Ok);
        EXPECT_EQ(t.Level(1)->pixels,
                  std::vector<uint32_t>(2, plat::QuantizeAlpha(c.format, 0x12345678)));
        EXPECT_EQ(t.Level(2)->At(0, 0), plat::QuantizeAlpha(c.format, 0x12345678));

        // Pictures that do not fit the level are refused, copied or handed over.
        Image wrongSize(2, 2, 0xFFFFFFFF);
        EXPECT_EQ(t.SetLevel(0, wrongSize), Result::InvalidCall);
        EXPECT_EQ(t.SetLevel(0, std::move(wrongSize)), Result::InvalidCall);
        Image shortPixels(4, 2, 0xFFFFFFFF);
        // Width and height still say 4 x 2 while only 7 pixels remain, so the check has to cover
        // the pixel count as well.
        shortPixels.pixels.pop_back();
        EXPECT_EQ(t.SetLevel(0, shortPixels), Result::InvalidCall);
        // The refused pictures left the level as it was.
        EXPECT_EQ(t.Level(0)->At(0, 0), plat::QuantizeAlpha(c.format, 0x12345678));
    }
}

} // namespace
