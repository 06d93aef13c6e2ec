/*
 * Draws shapes and text into an ARGB image in memory. Shapes work out how much of each pixel they
 * cover, from a signed edge distance or from samples, and hand that to Canvas::Blend, which clips
 * to the image and composites. VerticalGradient is the exception and overwrites pixels directly.
 * Text converts UTF-8 to Windows-1251 bytes, looks each one up in a TextFace and blends the stored
 * glyph coverage. Later calls paint over earlier ones, so call order is layer order.
 */
#include "content/Painter.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Cp1251.h"
#include "platform/render/fonts/GlyphRaster.h"

namespace content {

struct TextFace::Glyph {
    int advance = 0;
    int left = 0;
    int top = 0;
    plat::Image coverage;
};

namespace {

constexpr float kPi = 3.14159265358979f;

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

uint8_t Channel(uint32_t argb, int shift) {
    return uint8_t(argb >> shift);
}

// Clamps before rounding, so a channel slightly out of range cannot spill into its neighbour;
// 127.5 rounds to 128.
uint32_t Pack(float a, float r, float g, float b) {
    auto to8 = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    return to8(a) << 24 | to8(r) << 16 | to8(g) << 8 | to8(b);
}

// Coverage of a pixel whose centre lies at signed distance d from an edge (negative inside).
float EdgeCoverage(float d) {
    // A one-pixel ramp centred on the edge: d = -0.5 gives 1, d = 0 gives 0.5 and d = 0.5 gives 0.
    return Clamp01(0.5f - d);
}

// Folds the point into one quadrant around the centre and measures from the rectangle shrunk by r,
// then subtracts r. For a 100 x 40 rectangle with r = 10, the centre gives qx = -40 and qy = -10,
// so the result is -10 - 10 = -20, the distance to the nearest long side.
float RoundedRectDistance(float px, float py, float x, float y, float w, float h, float r) {
    const float cx = x + w * 0.5f, cy = y + h * 0.5f;
    const float qx = std::fabs(px - cx) - (w * 0.5f - r);
    const float qy = std::fabs(py - cy) - (h * 0.5f - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// NUL stands in for each character without a Windows-1251 code, so finding one in the output means
// the conversion lost something.
std::string ToCp1251OrThrow(std::string_view utf8) {
    if (!plat::IsValidUtf8(utf8))
        throw ContentError("a picture's text is not UTF-8");
    const std::string out = plat::Utf8ToCp1251(utf8, '\0');
    if (out.find('\0') != std::string::npos)
        throw ContentError("a picture's text holds a character that Windows-1251 lacks");
    return out;
}

} // namespace

// Interpolates alpha along with the colours. A t outside 0..1 gives one of the end colours; a
// channel going from 0 to 255 at t = 0.25 gives 64.
uint32_t Mix(uint32_t a, uint32_t b, float t) {
    t = Clamp01(t);
    auto ch = [&](int shift) {
        return float(Channel(a, shift)) + (float(Channel(b, shift)) - float(Channel(a, shift))) * t;
    };
    return Pack(ch(24), ch(16), ch(8), ch(0));
}

uint32_t WithAlpha(uint32_t argb, uint8_t alpha) {
    return (argb & 0x00FFFFFFu) | uint32_t(alpha) << 24;
}

// Refusing slashes and ".." keeps the result a file directly in the font directory.
std::string DejaVuPath(std::string_view face) {
    if (face.empty() || face.find('/') != std::string_view::npos ||
        face.find("..") != std::string_view::npos)
        throw ContentError("a font face is a plain name such as DejaVuSans-Bold");
    return "/usr/share/fonts/truetype/dejavu/" + std::string(face) + ".ttf";
}

TextFace::TextFace(const std::string& fontPath, int pixelSize) {
    std::vector<uint32_t> codepoints;
    // Skips the control codes, including 0x7F, and 0x98, which Windows-1251 leaves unassigned.
    // Bytes left out have no glyph, so Find returns null for them.
    for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x7F && b != 0x98)
            codepoints.push_back(plat::Cp1251ToCodepoint(static_cast<unsigned char>(b)));
    plat::RasterFont font;
    std::string error;
    if (!plat::RasterizeGlyphs(fontPath, pixelSize, codepoints, font, error))
        throw ContentError(error);
    m_ascender = font.ascender;
    m_lineHeight = font.lineHeight;
    for (plat::RasterGlyph& r : font.glyphs) {
        auto g = std::make_unique<Glyph>();
        g->advance = r.advance;
        g->left = r.left;
        g->top = r.top;
        g->coverage = std::move(r.coverage);
        // Keyed by the Windows-1251 byte again, so converted text can be looked up byte by byte.
        m_glyphs[static_cast<unsigned char>(plat::CodepointToCp1251(r.codepoint))] = std::move(g);
    }
}

// Defined here because destroying the map's unique_ptrs needs the complete Glyph type, which the
// header only declares.
TextFace::~TextFace() = default;

const TextFace::Glyph* TextFace::Find(unsigned char cp1251) const {
    const auto it = m_glyphs.find(cp1251);
    return it == m_glyphs.end() ? nullptr : it->second.get();
}

// Skips bytes without a glyph just as Canvas::Text does, so the width matches where the pen ends
// up.
int TextFace::Width(std::string_view utf8) const {
    int width = 0;
    for (char c : ToCp1251OrThrow(utf8))
        if (const Glyph* g = Find(static_cast<unsigned char>(c)))
            width += g->advance;
    return width;
}

Canvas::Canvas(uint32_t width, uint32_t height, uint32_t argb) : m_image(width, height, argb) {}

void Canvas::Blend(int x, int y, uint32_t argb, float coverage) {
    if (x < 0 || y < 0 || uint32_t(x) >= m_image.width || uint32_t(y) >= m_image.height)
        return;
    const float sa = float(Channel(argb, 24)) / 255.0f * Clamp01(coverage);
    // Besides saving work, this keeps oa above zero for the division below.
    if (sa <= 0.0f)
        return;
    uint32_t& dst = m_image.At(uint32_t(x), uint32_t(y));
    const float da = float(Channel(dst, 24)) / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    auto ch = [&](int shift) {
        const float s = float(Channel(argb, shift)), d = float(Channel(dst, shift));
        // Pixels hold colours not multiplied by alpha, so the weighted sum is divided by the
        // resulting alpha. Half-covered white over opaque black gives 128; over a fully
        // transparent pixel it stays 255 with alpha 128.
        return (s * sa + d * da * (1.0f - sa)) / oa;
    };
    dst = Pack(oa * 255.0f, ch(16), ch(8), ch(0));
}

void Canvas::VerticalGradient(uint32_t top, uint32_t bottom) {
    // Divides by height - 1 so the last row reaches `bottom` exactly; the minimum of 2 avoids
    // dividing by zero for a single row.
    const float span = float(std::max<uint32_t>(m_image.height, 2) - 1);
    for (uint32_t y = 0; y < m_image.height; ++y) {
        const uint32_t c = Mix(top, bottom, float(y) / span);
        for (uint32_t x = 0; x < m_image.width; ++x)
            m_image.At(x, y) = c;
    }
}

void Canvas::Glow(float cx, float cy, float r, uint32_t argb) {
    const int x0 = int(std::floor(cx - r)), x1 = int(std::ceil(cx + r));
    const int y0 = int(std::floor(cy - r)), y1 = int(std::ceil(cy + r));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Distances are taken at the pixel's centre, hence the 0.5, and in units of r. The
            // squared falloff gives a quarter of the strength halfway out.
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) / r;
            if (d < 1.0f)
                Blend(x, y, argb, (1.0f - d) * (1.0f - d));
        }
}

void Canvas::RoundedRect(float x, float y, float w, float h, float radius, uint32_t top,
                         uint32_t bottom) {
    // Half the shorter side is the largest radius that fits: a 100 x 40 rectangle asked for 30
    // gets 20 and has semicircular ends.
    radius = std::min({radius, w * 0.5f, h * 0.5f});
    for (int py = int(std::floor(y)); py <= int(std::ceil(y + h)); ++py) {
        // Rows are coloured at their centres, so the first row of a 4-pixel-high shape already has
        // t = 0.125. The lower bound on h avoids a division by zero.
        const uint32_t c = Mix(top, bottom, (float(py) + 0.5f - y) / std::max(h, 1.0f));
        for (int px = int(std::floor(x)); px <= int(std::ceil(x + w)); ++px) {
            const float d =
                RoundedRectDistance(float(px) + 0.5f, float(py) + 0.5f, x, y, w, h, radius);
            Blend(px, py, c, EdgeCoverage(d));
        }
    }
}

// The smaller of two coverages keeps a band. With thickness 3, d = -1.5 is fully covered, d = -3
// is half covered by the inner edge and d = -4 gets nothing.
void Canvas::RoundedFrame(float x, float y, float w, float h, float radius, float thickness,
                          uint32_t argb) {
    radius = std::min({radius, w * 0.5f, h * 0.5f});
    for (int py = int(std::floor(y)); py <= int(std::ceil(y + h)); ++py)
        for (int px = int(std::floor(x)); px <= int(std::ceil(x + w)); ++px) {
            const float d =
                RoundedRectDistance(float(px) + 0.5f, float(py) + 0.5f, x, y, w, h, radius);
            // Inside the outer edge and outside the inner one.
            Blend(px, py, argb, std::min(EdgeCoverage(d), EdgeCoverage(-d - thickness)));
        }
}

void Canvas::Disc(float cx, float cy, float r, uint32_t argb) {
    for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); ++y)
        for (int x = int(std::floor(cx - r)); x <= int(std::ceil(cx + r)); ++x)
            Blend(x, y, argb,
                  EdgeCoverage(std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) - r));
}

// Treats each covered pixel as a point on a unit sphere, builds its colour in layers (shade, rim,
// highlight) and blends once, so the layers don't multiply the edge coverage.
void Canvas::Ball(float cx, float cy, float r, uint32_t argb) {
    const uint32_t dark = Mix(argb, 0xFF000000u, 0.65f);
    for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); ++y)
        for (int x = int(std::floor(cx - r)); x <= int(std::ceil(cx + r)); ++x) {
            const float dx = (float(x) + 0.5f - cx) / r, dy = (float(y) + 0.5f - cy) / r;
            const float d2 = dx * dx + dy * dy;
            // dx and dy are in radii, so the distance is scaled back by r to make the soft edge
            // one pixel wide at any size.
            const float cover = EdgeCoverage((std::sqrt(d2) - 1.0f) * r);
            if (cover <= 0.0f)
                continue;
            // Lambert shading with the light from the upper left and a little from the front.
            const float nz = std::sqrt(std::max(0.0f, 1.0f - d2));
            const float lambert = Clamp01(-0.45f * dx - 0.55f * dy + 0.70f * nz);
            // A quarter of the range is ambient light. At the centre lambert is 0.70, so the mix
            // is 0.775 of the way from dark to the full colour.
            uint32_t c = Mix(dark, argb, 0.25f + 0.75f * lambert);
            // A rim of reflected light at the lower right edge.
            c = Mix(c, Mix(argb, 0xFFFFFFFFu, 0.3f), Clamp01((dx + dy) * 0.7f) * (1.0f - nz) * 0.6f);
            // The highlight.
            const float hx = dx + 0.38f, hy = dy + 0.42f;
            // The highlight is centred up and left of the middle and fades to nothing 0.38 radii
            // away.
            const float spot = Clamp01(1.0f - std::sqrt(hx * hx + hy * hy) / 0.38f);
            c = Mix(c, 0xFFFFFFFFu, spot * spot * 0.9f);
            // The mixes with opaque black and white also changed alpha, so the caller's alpha is
            // put back before blending.
            Blend(x, y, WithAlpha(c, Channel(argb, 24)), cover);
        }
}

void Canvas::Polygon(const std::vector<std::pair<float, float>>& points, uint32_t argb) {
    if (points.size() < 3)
        return;
    float minX = points[0].first, maxX = minX, minY = points[0].second, maxY = minY;
    for (const auto& [px, py] : points) {
        minX = std::min(minX, px), maxX = std::max(maxX, px);
        minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    constexpr int kSamples = 4;
    // Counts the edges crossed by a ray going right from the sample; an odd number means inside.
    auto inside = [&](float sx, float sy) {
        bool in = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            // One strict comparison on both ends counts a vertex shared by two edges consistently.
            // It also rejects horizontal edges before the division by yj - yi.
            if ((yi > sy) != (yj > sy) && sx < (xj - xi) * (sy - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    };
    for (int y = int(std::floor(minY)); y <= int(std::ceil(maxY)); ++y)
        for (int x = int(std::floor(minX)); x <= int(std::ceil(maxX)); ++x) {
            int hits = 0;
            // Samples sit at 0.125, 0.375, 0.625 and 0.875 in each direction; 10 hits of 16 give a
            // coverage of 0.625.
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    hits += inside(float(x) + (float(sx) + 0.5f) / kSamples,
                                   float(y) + (float(sy) + 0.5f) / kSamples);
            if (hits)
                Blend(x, y, argb, float(hits) / float(kSamples * kSamples));
        }
}

// Alternates outer and inner vertices by half a tip's angle, 36 degrees for five points. The start
// at -90 degrees is up because y grows downwards. Fewer than two points give Polygon too few
// vertices, and nothing is drawn.
void Canvas::Star(float cx, float cy, float outer, float inner, int points, uint32_t argb) {
    std::vector<std::pair<float, float>> shape;
    for (int i = 0; i < points * 2; ++i) {
        const float a = -kPi / 2 + kPi * float(i) / float(points);
        const float r = i % 2 ? inner : outer;
        shape.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    Polygon(shape, argb);
}

void Canvas::Text(const TextFace& face, std::string_view utf8, float x, float y, uint32_t argb) {
    // The pen starts on a whole pixel, so the glyph coverage is copied without resampling.
    int pen = int(std::lround(x));
    const int top = int(std::lround(y));
    // The whole string is converted before the first glyph, so unsuitable text throws with no
    // pixel changed.
    for (char c : ToCp1251OrThrow(utf8)) {
        const TextFace::Glyph* g = face.Find(static_cast<unsigned char>(c));
        if (!g)
            continue;
        for (uint32_t by = 0; by < g->coverage.height; ++by)
            for (uint32_t bx = 0; bx < g->coverage.width; ++bx) {
                // The coverage sits in the alpha byte. The baseline is Ascender() below `top`, and
                // g->top counts up from it: ascender 20 and glyph top 14 start the glyph 6 rows
                // down.
                const float cover = float(g->coverage.At(bx, by) >> 24) / 255.0f;
                Blend(pen + g->left + int(bx), top + face.Ascender() - g->top + int(by), argb,
                      cover);
            }
        pen += g->advance;
    }
}

void Canvas::TitleText(const TextFace& face, std::string_view utf8, float cx, float y,
                       uint32_t argb, uint32_t outlineArgb, int outline) {
    const float x = cx - float(face.Width(utf8)) * 0.5f;
    // The shadow is offset one pixel more than the outline, and by at least 2, so it still shows
    // from under it.
    const float shadow = float(std::max(2, outline + 1));
    Text(face, utf8, x + shadow, y + shadow, WithAlpha(0xFF000000u, 120));
    // Draws the text once per offset in a rough disc. For an outline of 2 the limit is 5, which
    // keeps (2, 1) and drops (2, 2), rounding the corners. An outline of 0 draws no copies. The
    // fill must come last to cover the overlap.
    for (int dy = -outline; dy <= outline; ++dy)
        for (int dx = -outline; dx <= outline; ++dx)
            if ((dx || dy) && dx * dx + dy * dy <= outline * outline + 1)
                Text(face, utf8, x + float(dx), y + float(dy), outlineArgb);
    Text(face, utf8, x, y, argb);
}

} // namespace content
