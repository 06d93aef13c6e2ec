#include "platform/render/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using plat::Image;

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A BMP with a 40-byte header; `rows` are the stored rows (already padded), bottom row first
// unless height is negative.
Bytes MakeBmp(int32_t w, int32_t h, uint16_t bpp, const Bytes& rows, const Bytes& palette = {},
              uint32_t compression = 0) {
    Bytes b(54);
    b[0] = 'B', b[1] = 'M';
    const uint32_t offset = uint32_t(54 + palette.size());
    Put32(b, 2, uint32_t(offset + rows.size()));
    Put32(b, 10, offset);
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(w));
    Put32(b, 22, uint32_t(h));
    Put16(b, 26, 1);
    Put16(b, 28, bpp);
    Put32(b, 30, compression);
    Put32(b, 46, uint32_t(palette.size() / 4));
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

Bytes MakeTga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor,
              const Bytes& data) {
    Bytes b(18);
    b[2] = type;
    Put16(b, 12, w);
    Put16(b, 14, h);
    b[16] = depth;
    b[17] = descriptor;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Image Pattern(uint32_t w, uint32_t h) {
    Image img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            img.At(x, y) = uint32_t(x * 40 + y) << 24 | (x * 30) << 16 | (y * 20) << 8 | 0x55;
    return img;
}

TEST(ImageCodecs, PngRoundTripKeepsEveryChannel) {
    const Image src = Pattern(5, 3);
    Bytes png;
    ASSERT_TRUE(plat::WritePng(src, png));
    EXPECT_EQ(plat::DetectImageType(png.data(), png.size()), plat::ImageType::Png);
    Image back;
    std::string error;
    ASSERT_TRUE(plat::DecodePng(png.data(), png.size(), back, &error)) << error;
    EXPECT_EQ(back.width, 5u);
    EXPECT_EQ(back.height, 3u);
    EXPECT_EQ(back.pixels, src.pixels);
}

TEST(ImageCodecs, JpegDecodesOpaqueColoursWithinTolerance) {
    Image src(16, 8, 0xFF2080C0);
    for (uint32_t x = 8; x < 16; ++x)
        for (uint32_t y = 0; y < 8; ++y)
            src.At(x, y) = 0xFFF0F010;
    Bytes jpg;
    ASSERT_TRUE(plat::WriteJpeg(src, 95, jpg));
    Image back;
    std::string error;
    ASSERT_TRUE(plat::DecodeImage(jpg.data(), jpg.size(), back, &error)) << error;
    ASSERT_EQ(back.width, 16u);
    ASSERT_EQ(back.height, 8u);
    for (auto [x, want] : {std::pair{2u, 0xFF2080C0u}, std::pair{13u, 0xFFF0F010u}}) {
        const uint32_t got = back.At(x, 4);
        EXPECT_EQ(got >> 24, 0xFFu);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int((got >> (8 * c)) & 0xFF), int((want >> (8 * c)) & 0xFF), 8) << x;
    }
}

TEST(ImageCodecs, BmpLayouts) {
    struct Case {
        const char* name;
        Bytes file;
        uint32_t w, h;
        std::vector<uint32_t> want; // top row first
    };
    const Case cases[] = {
        // 24 bits, bottom-up, rows padded to 4 bytes: B G R.
        {"24-bit bottom-up",
         MakeBmp(2, 2, 24,
                 {0, 0, 255, 0, 255, 0, 0, 0, /* bottom: red green */
                  255, 0, 0, 255, 255, 255, 0, 0 /* top: blue white */}),
         2,
         2,
         {0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00}},
        // 32 bits BI_RGB top-down: the fourth byte is not alpha.
        {"32-bit top-down",
         MakeBmp(1, -2, 32, {1, 2, 3, 0, 4, 5, 6, 9}),
         1,
         2,
         {0xFF030201, 0xFF060504}},
        // 8 bits with a two-colour palette; index 5 is outside it and reads as black.
        {"8-bit palette",
         MakeBmp(3, 1, 8, {1, 0, 5, 0}, {10, 20, 30, 0, 40, 50, 60, 0}),
         3,
         1,
         {0xFF3C3228, 0xFF1E140A, 0xFF000000}},
        // 1 bit, bits from the high end.
        {"1-bit",
         MakeBmp(3, 1, 1, {0xA0, 0, 0, 0}, {0, 0, 0, 0, 255, 255, 255, 0}),
         3,
         1,
         {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
        // 16 bits 5-5-5: pure red 0x7C00 and pure blue 0x001F.
        {"16-bit", MakeBmp(2, 1, 16, {0x00, 0x7C, 0x1F, 0x00}), 2, 1, {0xFFFF0000, 0xFF0000FF}},
    };
    for (const Case& c : cases) {
        Image img;
        std::string error;
        ASSERT_TRUE(plat::DecodeImage(c.file.data(), c.file.size(), img, &error))
            << c.name << ": " << error;
        EXPECT_EQ(img.width, c.w) << c.name;
        EXPECT_EQ(img.height, c.h) << c.name;
        EXPECT_EQ(img.pixels, c.want) << c.name;
    }
}

TEST(ImageCodecs, TgaLayouts) {
    struct Case {
        const char* name;
        Bytes file;
        uint32_t w, h;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        // Bottom-up by default: the first stored row is the bottom one.
        {"24-bit bottom-up",
         MakeTga(2, 1, 2, 24, 0, {1, 2, 3, 4, 5, 6}),
         1,
         2,
         {0xFF060504, 0xFF030201}},
        {"32-bit top-down keeps alpha",
         MakeTga(2, 2, 1, 32, 0x28, {1, 2, 3, 0x40, 4, 5, 6, 0x80}),
         2,
         1,
         {0x40030201, 0x80060504}},
        // Run of 3 of one pixel, then a raw packet of 1.
        {"RLE 24-bit",
         MakeTga(10, 4, 1, 24, 0x20, {0x82, 9, 8, 7, 0x00, 1, 2, 3}),
         4,
         1,
         {0xFF070809, 0xFF070809, 0xFF070809, 0xFF030201}},
        {"8-bit grey", MakeTga(3, 2, 1, 8, 0x20, {0x10, 0xF0}), 2, 1, {0xFF101010, 0xFFF0F0F0}},
    };
    for (const Case& c : cases) {
        Image img;
        std::string error;
        ASSERT_TRUE(plat::DecodeTga(c.file.data(), c.file.size(), img, &error))
            << c.name << ": " << error;
        EXPECT_EQ(img.width, c.w) << c.name;
        EXPECT_EQ(img.height, c.h) << c.name;
        EXPECT_EQ(img.pixels, c.want) << c.name;
    }
}

// Damaged files of every format: refused with a message, nothing decoded, nothing read out of
// bounds (the sanitizer build checks that part).
TEST(ImageCodecs, DamagedFilesAreRefused) {
    using Decoder = std::function<bool(const Bytes&, Image&, std::string*)>;
    const Decoder png = [](const Bytes& b, Image& i, std::string* e) {
        return plat::DecodePng(b.data(), b.size(), i, e);
    };
    const Decoder jpeg = [](const Bytes& b, Image& i, std::string* e) {
        return plat::DecodeJpeg(b.data(), b.size(), i, e);
    };
    const Decoder bmp = [](const Bytes& b, Image& i, std::string* e) {
        return plat::DecodeBmp(b.data(), b.size(), i, e);
    };
    const Decoder tga = [](const Bytes& b, Image& i, std::string* e) {
        return plat::DecodeTga(b.data(), b.size(), i, e);
    };
    const Decoder any = [](const Bytes& b, Image& i, std::string* e) {
        return plat::DecodeImage(b.data(), b.size(), i, e);
    };

    Bytes goodPng, goodJpeg;
    ASSERT_TRUE(plat::WritePng(Pattern(8, 8), goodPng));
    ASSERT_TRUE(plat::WriteJpeg(Pattern(16, 16), 90, goodJpeg));
    const Bytes goodBmp = MakeBmp(2, 2, 24, Bytes(16, 0x7F));
    const Bytes goodTga = MakeTga(2, 2, 2, 24, 0, Bytes(12, 0x7F));

    auto cut = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    auto patch = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
        for (uint8_t x : v)
            b[at++] = x;
        return b;
    };
    // The PNG header's width is at 16 (big-endian); the CRC then fails too, either way an error.
    Bytes hugePng = patch(goodPng, 16, {0, 0, 0x20, 0x01});
    // JPEG: the frame header's height/width follow "FF C0 00 11 08".
    Bytes hugeJpeg = goodJpeg;
    for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
            hugeJpeg[i + 5] = 0x20, hugeJpeg[i + 6] = 0x01; // height 8193
            break;
        }

    struct Case {
        const char* name;
        const Decoder* decode;
        Bytes data;
    };
    const Case cases[] = {
        {"png empty", &png, {}},
        {"png signature only", &png, cut(goodPng, 8)},
        {"png truncated", &png, cut(goodPng, goodPng.size() / 2)},
        {"png oversize", &png, hugePng},
        {"png bad chunk", &png, patch(goodPng, 12, {'X', 'X', 'X', 'X'})},
        {"jpeg truncated header", &jpeg, cut(goodJpeg, 20)},
        {"jpeg truncated data", &jpeg, cut(goodJpeg, goodJpeg.size() * 2 / 3)},
        {"jpeg oversize", &jpeg, hugeJpeg},
        {"jpeg no frame", &jpeg, patch(goodJpeg, 2, {0xFF, 0xD9})},
        {"bmp truncated pixels", &bmp, cut(goodBmp, goodBmp.size() - 1)},
        {"bmp truncated header", &bmp, cut(goodBmp, 20)},
        {"bmp oversize", &bmp, MakeBmp(8193, 1, 24, Bytes(8193 * 3 + 1, 0))},
        {"bmp zero width", &bmp, MakeBmp(0, 1, 24, Bytes(4, 0))},
        {"bmp huge negative height", &bmp, MakeBmp(1, INT32_MIN, 24, Bytes(4, 0))},
        {"bmp offset past end", &bmp, patch(goodBmp, 10, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"bmp header size past end", &bmp, patch(goodBmp, 14, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"bmp palette too large", &bmp, MakeBmp(1, 1, 8, Bytes(4, 0), Bytes(257 * 4, 0))},
        {"bmp bad depth", &bmp, MakeBmp(1, 1, 7, Bytes(4, 0))},
        {"bmp rle", &bmp, MakeBmp(1, 1, 8, Bytes(4, 0), Bytes(8, 0), 1)},
        {"tga truncated pixels", &tga, cut(goodTga, goodTga.size() - 1)},
        {"tga truncated header", &tga, cut(goodTga, 17)},
        {"tga oversize", &tga, MakeTga(2, 8193, 1, 24, 0, Bytes(8193 * 3, 0))},
        {"tga bad type", &tga, MakeTga(7, 1, 1, 24, 0, Bytes(3, 0))},
        {"tga run past image", &tga, MakeTga(10, 2, 1, 24, 0, {0x85, 1, 2, 3})},
        {"tga run data missing", &tga, MakeTga(10, 4, 1, 24, 0, {0x03, 1, 2, 3})},
        {"tga huge rle", &tga, MakeTga(10, 8192, 8192, 32, 0, {0xFF, 1, 2, 3, 4})},
        {"tga id past end", &tga, patch(goodTga, 0, {0xFF})},
        {"dds", &any, Bytes{'D', 'D', 'S', ' ', 0, 0, 0, 0}},
        {"garbage", &any, Bytes(64, 0xEE)},
    };
    for (const Case& c : cases) {
        Image img(1, 1, 7);
        std::string error;
        EXPECT_FALSE((*c.decode)(c.data, img, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(img.width, 0u) << c.name;
        EXPECT_TRUE(img.pixels.empty()) << c.name;
    }
}

TEST(ImageResample, GrowsAndShrinksWithoutLeavingTheRange) {
    EXPECT_EQ(plat::NextPowerOfTwo(1), 1u);
    EXPECT_EQ(plat::NextPowerOfTwo(3), 4u);
    EXPECT_EQ(plat::NextPowerOfTwo(64), 64u);
    EXPECT_EQ(plat::NextPowerOfTwo(65), 128u);
    // A flat colour stays flat in every direction.
    const Image flat(3, 5, 0x80402010);
    for (auto [w, h] : {std::pair{4u, 8u}, std::pair{1u, 1u}, std::pair{7u, 2u}}) {
        const Image r = plat::ResampleImage(flat, w, h);
        ASSERT_EQ(r.pixels.size(), size_t(w) * h);
        for (uint32_t p : r.pixels)
            EXPECT_EQ(p, 0x80402010u) << w << "x" << h;
    }
    // Halving averages pairs.
    Image two(2, 1);
    two.At(0, 0) = 0xFF000000, two.At(1, 0) = 0xFF0000FE;
    EXPECT_EQ(plat::ResampleImage(two, 1, 1).At(0, 0), 0xFF00007Fu);
    // Growing a two-step edge keeps the outer samples and puts the inner ones between.
    const Image grown = plat::ResampleImage(two, 4, 1);
    EXPECT_EQ(grown.At(0, 0) & 0xFF, 0u);
    EXPECT_EQ(grown.At(3, 0) & 0xFF, 0xFEu);
    EXPECT_GT(grown.At(1, 0) & 0xFF, 0u);
    EXPECT_LT(grown.At(2, 0) & 0xFF, 0xFEu);
    // A picture handed over gives what a copied one gives, also when only one side changes.
    Image ramp(3, 5);
    for (uint32_t i = 0; i < ramp.pixels.size(); ++i)
        ramp.pixels[i] = 0xFF000000u | i * 0x0B0907u;
    for (auto [w, h] : {std::pair{3u, 8u}, std::pair{4u, 5u}, std::pair{3u, 5u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Image copied = plat::ResampleImage(ramp, w, h);
        const Image handed = plat::ResampleImage(Image(ramp), w, h);
        EXPECT_EQ(handed.width, w);
        EXPECT_EQ(handed.height, h);
        EXPECT_EQ(handed.pixels, copied.pixels);
    }
}

// The filter treats both axes alike: resampling only the height gives the transpose of resampling
// only the width of the transposed picture, bit for bit. The vertical pass reads the filtered rows
// a few at a time, so a row read from the wrong place shows here.
TEST(ImageResample, BothAxesFilterAlike) {
    auto transpose = [](const Image& in) {
        Image out(in.height, in.width);
        for (uint32_t y = 0; y < in.height; ++y)
            for (uint32_t x = 0; x < in.width; ++x)
                out.At(y, x) = in.At(x, y);
        return out;
    };
    struct Case {
        uint32_t w, from, to;
    };
    const Case cases[] = {
        {3, 13, 3},  // shrinking: several rows to one
        {2, 3, 10},  // growing: neighbouring rows shared by outputs
        {4, 6, 8},   // a ratio that is not a whole number (a picture made a power of two)
        {3, 1, 4},   // one row
        {1, 40, 7},  // a wide box
        {5, 9, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " wide, " + std::to_string(c.from) + " to " +
                     std::to_string(c.to) + " rows");
        Image img(c.w, c.from);
        for (uint32_t y = 0; y < c.from; ++y)
            for (uint32_t x = 0; x < c.w; ++x)
                img.At(x, y) = (y * 37 + x * 11) % 256 | ((y * 91 + 7) % 256) << 8 |
                               ((x * 53 + y * 5) % 256) << 16 | ((255 - y * 13) % 256) << 24;
        const Image tall = plat::ResampleImage(img, c.w, c.to);
        const Image wide = plat::ResampleImage(transpose(img), c.to, c.w);
        ASSERT_EQ(tall.pixels.size(), size_t(c.w) * c.to);
        EXPECT_EQ(tall.pixels, transpose(wide).pixels);
    }
}

} // namespace
