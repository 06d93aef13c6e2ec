// Own readers for Windows bitmaps and Truevision TGA files. Every size is checked against the
// data before a byte is read; sizes are computed in 64 bits.
#include "platform/render/Image.h"

#include "platform/base/ByteReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace plat {

namespace {

bool Fail(std::string* error, const char* what) {
    if (error)
        *error = what;
    return false;
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// A channel under a bit mask, scaled to 0..255.
struct Channel {
    uint32_t mask = 0, shift = 0, max = 0;
    explicit Channel(uint32_t m) : mask(m) {
        // An empty mask leaves max at 0, which Get takes as an absent channel. Mask 0x03E0 gives
        // shift 5 and max 31.
        if (m) {
            shift = uint32_t(std::countr_zero(m));
            max = m >> shift;
        }
    }
    uint32_t Get(uint32_t v, uint32_t none) const {
        if (!max)
            return none;
        // Adding max / 2 rounds to the nearest: 16 of 31 becomes (4080 + 15) / 31 = 132. The
        // product is 64-bit because a wide mask times 255 would overflow 32 bits.
        return uint32_t((uint64_t((v & mask) >> shift) * 255 + max / 2) / max);
    }
};

} // namespace

// Reads the headers, then the channel masks or the palette, and checks the whole pixel area before
// the image is allocated. Pixels go into a local image that is moved to out only once complete.
bool DecodeBmp(const uint8_t* d, size_t size, Image& out, std::string* error) {
    out = Image();
    // 26 bytes are the 14-byte file header plus the smallest info header of 12, so the fixed reads
    // below stay inside the data.
    if (!d || size < 26 || d[0] != 'B' || d[1] != 'M')
        return Fail(error, "not a BMP file");
    ByteReader in(d, size);
    in.Seek(10);
    const uint32_t dataOffset = in.U32();
    const uint32_t headerSize = in.U32();
    if (headerSize < 12 || uint64_t(14) + headerSize > size)
        return Fail(error, "bad BMP header size");
    // 64 bits wide so that negating the lowest 32-bit height cannot overflow.
    int64_t width, height;
    uint32_t planes, bpp, compression = 0, colorsUsed = 0;
    uint32_t paletteEntrySize = 4;
    // The 12-byte header has 16-bit sizes and palette entries of three bytes instead of four.
    if (headerSize == 12) {
        width = in.U16();
        height = in.I16();
        planes = in.U16();
        bpp = in.U16();
        paletteEntrySize = 3;
    } else {
        if (headerSize < 40)
            return Fail(error, "bad BMP header size");
        width = in.I32();
        height = in.I32();
        planes = in.U16();
        bpp = in.U16();
        compression = in.U32();
        // Skips the image size and resolution fields, which are not used here.
        in.Seek(46);
        colorsUsed = in.U32();
    }
    // A negative height marks rows stored from the top down; its absolute value is the real
    // height.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (planes != 1 || width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide)
        return Fail(error, "BMP dimensions out of range");
    const uint32_t w = uint32_t(width), h = uint32_t(height);

    uint32_t masks[4] = {0, 0, 0, 0};
    if (compression == 3 || compression == 6) {
        if (bpp != 16 && bpp != 32)
            return Fail(error, "BMP bit fields need 16 or 32 bits");
        const size_t count = compression == 6 ? 4 : 3;
        // The masks follow a 40-byte header, or are part of a longer one.
        if (uint64_t(54) + count * 4 > size)
            return Fail(error, "BMP masks missing");
        // 54 is the 14-byte file header plus 40 bytes of info header.
        in.Seek(54);
        for (size_t i = 0; i < count; ++i)
            masks[i] = in.U32();
        // Headers of 56 bytes or more carry an alpha mask right after the three colour masks, at
        // 54 + 12 = 66, even when compression 3 counted only three.
        if (headerSize >= 56 && in.Seek(66))
            masks[3] = in.U32();
    } else if (compression == 0) {
        // Default layouts: five bits per channel at 16 bits, a byte each at 24 and 32. The alpha
        // mask stays 0, so these pixels come out opaque and the top byte of a 32-bit pixel is
        // ignored.
        if (bpp == 16)
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        else if (bpp == 24 || bpp == 32)
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    } else {
        return Fail(error, "compressed BMP not supported");
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(error, "BMP bit depth not supported");

    uint32_t palette[256];
    uint32_t paletteCount = 0;
    if (bpp <= 8) {
        const uint32_t maxColors = 1u << bpp;
        // A count of 0 stands for the full palette, 16 entries at 4 bits. The limit below keeps
        // the writes inside palette[256].
        paletteCount = colorsUsed == 0 ? maxColors : colorsUsed;
        if (paletteCount > maxColors)
            return Fail(error, "BMP palette too large");
        const uint64_t palStart = 14 + uint64_t(headerSize);
        if (palStart + uint64_t(paletteCount) * paletteEntrySize > size)
            return Fail(error, "BMP palette past the end");
        for (uint32_t i = 0; i < paletteCount; ++i) {
            const uint8_t* p = d + palStart + size_t(i) * paletteEntrySize;
            // Entries are stored blue, green, red; a fourth byte is ignored.
            palette[i] = Argb(255, p[2], p[1], p[0]);
        }
    }

    // Rows are padded to whole 32-bit words: three 24-bit pixels are 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes.
    const uint64_t stride = (uint64_t(w) * bpp + 31) / 32 * 4;
    // Covers every row at once, so the loop below needs no bounds check on src.
    if (uint64_t(dataOffset) + stride * h > size)
        return Fail(error, "BMP pixel data past the end");

    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    Image img(w, h);
    for (uint32_t row = 0; row < h; ++row) {
        const uint8_t* src = d + dataOffset + stride * row;
        ByteReader line(src, size_t(stride));
        // Bottom-up files are flipped here: with h = 4, stored row 0 lands on image row 3.
        uint32_t* dst = &img.pixels[size_t(topDown ? row : h - 1 - row) * w];
        for (uint32_t x = 0; x < w; ++x) {
            if (bpp <= 8) {
                const uint32_t bitPos = x * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 gives bitPos 4 and
                // a shift of 8 - 4 - 4 = 0, the low half of byte 0.
                const uint32_t index =
                    (src[bitPos / 8] >> (8 - bpp - bitPos % 8)) & ((1u << bpp) - 1);
                // A file may declare fewer colours than its indices can reach; those slots of
                // palette were never written, so such pixels become opaque black.
                dst[x] = index < paletteCount ? palette[index] : 0xFF000000u;
            } else {
                uint32_t v;
                if (bpp == 16)
                    v = line.U16();
                else if (bpp == 24)
                    v = line.U16() | uint32_t(line.U8()) << 16;
                else
                    v = line.U32();
                // Without an alpha mask the pixel is opaque; a missing colour channel reads as 0.
                dst[x] = Argb(alpha.Get(v, 255), red.Get(v, 0), green.Get(v, 0), blue.Get(v, 0));
            }
        }
    }
    out = std::move(img);
    return true;
}

namespace {

// Judges by field values alone. DecodeTga relies on it too: the 18 header bytes, a known type and
// depth, and a width and height above 0 are settled here.
bool TgaHeaderPlausible(const uint8_t* d, size_t size) {
    if (size < 18)
        return false;
    const uint8_t cmapType = d[1], type = d[2], depth = d[16];
    if (cmapType > 1)
        return false;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return false;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return false;
    ByteReader in(d, size);
    in.Seek(12);
    return in.U16() != 0 && in.U16() != 0;
}

// One pixel of `bytes` bytes in the file's layout to ARGB.
uint32_t TgaPixel(const uint8_t* p, uint32_t bytes, bool grey, bool alphaBits) {
    if (grey) {
        // Two-byte grey is a grey value followed by its alpha.
        const uint32_t a = bytes == 2 ? p[1] : 255;
        return Argb(a, p[0], p[0], p[0]);
    }
    switch (bytes) {
    case 2: {
        const uint32_t v = ByteReader(p, 2).U16();
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // The top bit counts as alpha only when the descriptor declares alpha bits; otherwise the
        // pixel is opaque.
        const uint32_t a = alphaBits ? ((v & 0x8000) ? 255 : 0) : 255;
        // Scales by rounding down: 16 becomes 4080 / 31 = 131, where the BMP reader's Channel
        // gives 132.
        return Argb(a, r * 255 / 31, g * 255 / 31, b * 255 / 31);
    }
    case 3:
        return Argb(255, p[2], p[1], p[0]);
    default:
        return Argb(p[3], p[2], p[1], p[0]);
    }
}

} // namespace

// Walks pos over the image ID, the colour map and the pixels in file order, decodes the pixels
// into px as stored, and only then puts rows and columns in display order.
bool DecodeTga(const uint8_t* d, size_t size, Image& out, std::string* error) {
    out = Image();
    if (!d || !TgaHeaderPlausible(d, size))
        return Fail(error, "not a TGA file");
    ByteReader in(d, size);
    const uint32_t idLength = in.U8(), cmapType = in.U8(), type = in.U8();
    const uint32_t cmapFirst = in.U16(), cmapLength = in.U16(), cmapEntryBits = in.U8();
    in.Skip(4); // the origin
    const uint32_t w = in.U16(), h = in.U16(), depth = in.U8(), descriptor = in.U8();
    if (w > kMaxImageSide || h > kMaxImageSide)
        return Fail(error, "TGA dimensions out of range");
    const bool mapped = type == 1 || type == 9;
    const bool grey = type == 3 || type == 11;
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3.
    const bool rle = type >= 9;
    // Refuses only mapped pixels without a map. A map in an unmapped file is accepted, and its
    // bytes are passed over so that pos reaches the pixels.
    if (mapped != (cmapType == 1) && mapped)
        return Fail(error, "TGA colour map missing");
    if (mapped && depth != 8)
        return Fail(error, "TGA colour index depth not supported");
    if (grey && depth != 8 && depth != 16)
        return Fail(error, "TGA grey depth not supported");
    if (!mapped && !grey && depth == 8)
        return Fail(error, "TGA true-colour depth not supported");
    // The descriptor's low four bits give the number of alpha bits per pixel.
    const bool alphaBits = (descriptor & 0x0F) != 0;

    uint64_t pos = 18 + uint64_t(idLength);
    if (pos > size)
        return Fail(error, "TGA image ID past the end");
    uint32_t cmap[256];
    uint32_t cmapCount = 0;
    if (cmapType == 1) {
        // Rounded up to whole bytes, so 15-bit entries take two.
        const uint32_t entryBytes = (cmapEntryBits + 7) / 8;
        if (entryBytes != 2 && entryBytes != 3 && entryBytes != 4)
            return Fail(error, "TGA colour map entry size not supported");
        if (pos + uint64_t(cmapLength) * entryBytes > size)
            return Fail(error, "TGA colour map past the end");
        for (uint32_t i = 0; i < cmapLength; ++i) {
            // Stored entry 0 belongs to index cmapFirst. Entries from 256 on are dropped, as
            // one-byte indices cannot reach them.
            const uint32_t index = cmapFirst + i;
            if (index < 256)
                cmap[index] =
                    TgaPixel(d + pos + size_t(i) * entryBytes, entryBytes, false, alphaBits);
        }
        // One past the highest filled index, held to the array's size.
        cmapCount = cmapFirst + cmapLength > 256 ? 256 : cmapFirst + cmapLength;
        // cmapCount also spans the indices below cmapFirst, which the file does not define. With a
        // first index of 16 and 16 entries the count is 32, and 0 to 15 are set to opaque black
        // here rather than left uninitialised.
        if (mapped && cmapFirst > 0)
            for (uint32_t i = 0; i < cmapFirst && i < 256; ++i)
                cmap[i] = 0xFF000000u;
        pos += uint64_t(cmapLength) * entryBytes;
    }

    const uint32_t bytes = (depth + 7) / 8;
    const uint64_t total = uint64_t(w) * h;
    // Turns one stored pixel into ARGB, for raw data and both kinds of packet. The caller must
    // have checked that a whole pixel lies at p.
    auto decode = [&](const uint8_t* p) -> uint32_t {
        if (mapped)
            return p[0] < cmapCount ? cmap[p[0]] : 0xFF000000u;
        return TgaPixel(p, bytes, grey, alphaBits);
    };

    // Even all-run data needs one packet per 128 pixels: refuse before allocating.
    if (rle && (total + 127) / 128 * (1 + uint64_t(bytes)) > size - pos)
        return Fail(error, "TGA run data past the end");
    if (!rle && pos + total * bytes > size)
        return Fail(error, "TGA pixel data past the end");
    std::vector<uint32_t> px(total);
    if (!rle) {
        if (pos + total * bytes > size)
            return Fail(error, "TGA pixel data past the end");
        for (uint64_t i = 0; i < total; ++i)
            px[i] = decode(d + pos + i * bytes);
    } else {
        uint64_t n = 0;
        while (n < total) {
            if (pos >= size)
                return Fail(error, "TGA run data past the end");
            const uint8_t head = d[pos++];
            // The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats
            // one pixel four times, 0x03 is followed by four separate pixels.
            const uint64_t count = (head & 0x7F) + 1u;
            // Packets may cross row ends, since n counts through the whole image, but must not
            // pass its last pixel. This keeps the writes to px in range.
            if (n + count > total)
                return Fail(error, "TGA run past the image");
            if (head & 0x80) {
                if (pos + bytes > size)
                    return Fail(error, "TGA run data past the end");
                const uint32_t v = decode(d + pos);
                pos += bytes;
                for (uint64_t i = 0; i < count; ++i)
                    px[n++] = v;
            } else {
                if (pos + count * bytes > size)
                    return Fail(error, "TGA run data past the end");
                for (uint64_t i = 0; i < count; ++i, pos += bytes)
                    px[n++] = decode(d + pos);
            }
        }
    }

    // Rows are stored bottom-up unless bit 5 says top-down; bit 4 mirrors the columns.
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    Image img(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        // Picks the stored row for display row y; the column is mirrored separately below, so the
        // two descriptor bits combine freely.
        const uint32_t* src = &px[size_t(topDown ? y : h - 1 - y) * w];
        uint32_t* dst = &img.pixels[size_t(y) * w];
        for (uint32_t x = 0; x < w; ++x)
            dst[x] = src[rightToLeft ? w - 1 - x : x];
    }
    out = std::move(img);
    return true;
}

// Tests the signatures first and TGA last, because that test is only a guess from header values.
// Data too short for one test falls through to the next, and finally to Unknown.
ImageType DetectImageType(const uint8_t* d, size_t size) {
    if (!d)
        return ImageType::Unknown;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(d, kPng, 8) == 0)
        return ImageType::Png;
    if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return ImageType::Jpeg;
    if (size >= 2 && d[0] == 'B' && d[1] == 'M')
        return ImageType::Bmp;
    if (size >= 4 && std::memcmp(d, "DDS ", 4) == 0)
        return ImageType::Dds;
    if (TgaHeaderPlausible(d, size))
        return ImageType::Tga;
    return ImageType::Unknown;
}

bool DecodeImage(const uint8_t* data, size_t size, Image& out, std::string* error) {
    switch (DetectImageType(data, size)) {
    case ImageType::Png:
        return DecodePng(data, size, out, error);
    case ImageType::Jpeg:
        return DecodeJpeg(data, size, out, error);
    case ImageType::Bmp:
        return DecodeBmp(data, size, out, error);
    case ImageType::Tga:
        return DecodeTga(data, size, out, error);
    case ImageType::Dds:
        // No decoder runs in this case to clear out, so it is done here.
        out = Image();
        return Fail(error, "DDS images are not supported");
    default:
        out = Image();
        return Fail(error, "unknown image format");
    }
}

// 0 and 1 both give 1, and 5 gives 8. n must not exceed 2^31, the largest power of two that fits
// the result.
uint32_t NextPowerOfTwo(uint32_t n) {
    if (n <= 1)
        return 1;
    return std::bit_ceil(n);
}

namespace {

// Weights of the source samples that make up each destination sample along one axis: a box
// (area average) when shrinking, a tent (linear) when growing. Laid out flat: destination sample
// i sums weights [start[i], start[i + 1]) over the source samples from first[i] on.
struct AxisTaps {
    std::vector<uint32_t> first, start;
    std::vector<float> weights;

    // Both sizes must be above 0; ResampleImage returns early otherwise. Going from 4 samples to
    // 2, scale and support are 2 and the first centre is 1. Samples 0 to 3 get 0.75, 0.75, 0.25
    // and 0, which divided by their sum of 1.75 become about 0.43, 0.43, 0.14 and 0.
    AxisTaps(uint32_t src, uint32_t dst) {
        first.reserve(dst);
        start.reserve(size_t(dst) + 1);
        const double scale = double(src) / dst;
        // The tent reaches one source sample to each side when growing and scale samples when
        // shrinking, so that no source sample is passed over.
        const double support = scale > 1.0 ? scale : 1.0;
        std::vector<double> w;
        for (uint32_t i = 0; i < dst; ++i) {
            // The half aligns sample centres, not edges. Growing 2 to 4, destination 1 has centre
            // 0.75 and takes 0.75 of sample 0 and 0.25 of sample 1.
            const double centre = (i + 0.5) * scale;
            int64_t lo = int64_t(centre - support);
            // hi is exclusive. The range may include samples just outside the tent; their negative
            // value is held to 0 below.
            int64_t hi = int64_t(centre + support) + 1;
            if (lo < 0)
                lo = 0;
            if (hi > int64_t(src))
                hi = src;
            start.push_back(uint32_t(weights.size()));
            double sum = 0;
            w.clear();
            for (int64_t s = lo; s < hi; ++s) {
                const double dist = (s + 0.5 - centre) / support;
                const double v = dist < 0 ? 1 + dist : 1 - dist;
                w.push_back(v > 0 ? v : 0);
                sum += w.back();
            }
            if (sum <= 0) {
                // The nearest sample alone.
                int64_t nearest = int64_t(centre);
                if (nearest >= int64_t(src))
                    nearest = src - 1;
                // start already has its entry for this sample, so one index and one weight keep
                // the three lists in step.
                first.push_back(uint32_t(nearest));
                weights.push_back(1.0f);
                continue;
            }
            first.push_back(uint32_t(lo));
            // Dividing by the sum makes the weights add up to 1, also at the borders where the
            // tent is cut off, so a flat colour stays flat.
            for (double v : w)
                weights.push_back(float(v / sum));
        }
        // A closing entry, so that Count works for the last sample as well.
        start.push_back(uint32_t(weights.size()));
    }
    size_t Count(size_t i) const { return start[i + 1] - start[i]; }
    const float* Weights(size_t i) const { return &weights[start[i]]; }
};

// Four channels of one pixel, worked on together (B, G, R, A: the word's bytes from the lowest).
// Each lane sums the same products in the same order as one channel alone would.
using Channels = float __attribute__((vector_size(16)));

Channels ChannelsOf(uint32_t p) {
    return Channels{float(p & 0xFF), float((p >> 8) & 0xFF), float((p >> 16) & 0xFF),
                    float(p >> 24)};
}

using ChannelInts = int32_t __attribute__((vector_size(16)));

// Rounded to the nearest and held to 0..255.
uint32_t PixelOf(Channels sum) {
    constexpr Channels kZero{}, kTop{255, 255, 255, 255};
    // The conversion below cuts off the fraction, so adding a half first rounds: 127.4 stays 127
    // and 127.5 becomes 128. The limits come before the conversion, since 255 + 0.5 must not leave
    // the byte range.
    Channels f = sum + 0.5f;
    f = f < kZero ? kZero : f;
    f = f > kTop ? kTop : f;
    const ChannelInts v = __builtin_convertvector(f, ChannelInts);
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

} // namespace

Image ResampleImage(const Image& src, uint32_t w, uint32_t h) {
    if (w == src.width && h == src.height)
        return src;
    // AxisTaps divides by the target size and needs at least one source sample. An empty side on
    // either image gives a picture filled with 0 instead.
    if (src.width == 0 || src.height == 0 || w == 0 || h == 0)
        return Image(w, h);
    const AxisTaps xt(src.width, w), yt(src.height, h);
    // Horizontal pass into rows of channels, then vertical. An output row reads a few consecutive
    // source rows, and later output rows never read earlier ones: a ring of that many filtered
    // rows, each made when first read, stands in for the whole filtered picture.
    size_t ringRows = 1;
    // The most source rows one output row reads. Those rows are consecutive, so modulo this count
    // they fall into different slots and none overwrites another still needed for the same output
    // row.
    for (size_t y = 0; y < h; ++y)
        ringRows = std::max(ringRows, yt.Count(y));
    std::vector<Channels> ring(ringRows * w);
    // Signed and wider than a row number, so that -1 can mean an empty slot.
    std::vector<int64_t> ringHolds(ringRows, -1); // the source row each slot holds
    std::vector<Channels> sourceRow(src.width);
    // Returns source row y filtered to the new width, computing it only if its slot holds another
    // row. The pointer is good until a later call reuses the slot; the loop below uses each row up
    // before asking for the next.
    auto filteredRow = [&](uint32_t y) -> const Channels* {
        const size_t slot = y % ringRows;
        Channels* row = &ring[slot * w];
        if (ringHolds[slot] == int64_t(y))
            return row;
        ringHolds[slot] = y;
        const uint32_t* in = &src.pixels[size_t(y) * src.width];
        for (uint32_t x = 0; x < src.width; ++x)
            sourceRow[x] = ChannelsOf(in[x]);
        for (uint32_t x = 0; x < w; ++x) {
            const Channels* from = &sourceRow[xt.first[x]];
            const float* weight = xt.Weights(x);
            Channels acc{};
            // Alpha is filtered like the colours, each lane on its own. Values stay floats until
            // PixelOf, so rounding to bytes happens once, after both passes.
            for (size_t k = 0, n = xt.Count(x); k < n; ++k)
                acc += weight[k] * from[k];
            row[x] = acc;
        }
        return row;
    };
    Image out(w, h);
    std::vector<Channels> sum(w);
    for (uint32_t y = 0; y < h; ++y) {
        const float* weight = yt.Weights(y);
        // sum is shared by all output rows and must start each one at zero.
        std::fill(sum.begin(), sum.end(), Channels{});
        for (size_t k = 0, n = yt.Count(y); k < n; ++k) {
            const Channels* row = filteredRow(yt.first[y] + uint32_t(k));
            for (uint32_t x = 0; x < w; ++x)
                sum[x] += weight[k] * row[x];
        }
        uint32_t* dst = &out.pixels[size_t(y) * w];
        for (uint32_t x = 0; x < w; ++x)
            dst[x] = PixelOf(sum[x]);
    }
    return out;
}

Image ResampleImage(Image&& src, uint32_t w, uint32_t h) {
    // Hands over the pixel buffer without copying it. For other sizes the const overload does the
    // work and src keeps its pixels.
    if (w == src.width && h == src.height)
        return std::move(src);
    return ResampleImage(static_cast<const Image&>(src), w, h);
}

} // namespace plat
