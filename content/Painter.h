#pragma once
// A small software painter for generated art: anti-aliased shapes, gradients, shaded balls and
// text set in an outline font (rendered through the platform's glyph rasteriser). Colours are
// ARGB words, as plat::Image stores them. Everything is deterministic: the same calls give the
// same pixels.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/ContentBuilder.h"
#include "platform/render/Image.h"

namespace content {

// One outline font at one pixel size, its glyphs rendered once for every Windows-1251
// character.
class TextFace {
public:
    // ContentError when the font cannot be read.
    TextFace(const std::string& fontPath, int pixelSize);
    ~TextFace();
    TextFace(const TextFace&) = delete;
    TextFace& operator=(const TextFace&) = delete;

    int Ascender() const { return m_ascender; }
    int LineHeight() const { return m_lineHeight; }
    // The pen advance of a UTF-8 text; ContentError for a character Windows-1251 lacks.
    int Width(std::string_view utf8) const;

    struct Glyph;
    const Glyph* Find(unsigned char cp1251) const;

private:
    int m_ascender = 0;
    int m_lineHeight = 0;
    std::map<unsigned char, std::unique_ptr<Glyph>> m_glyphs;
};

// The file of a face of the system's DejaVu fonts ("DejaVuSans", "DejaVuSans-Bold", ...);
// ContentError for a name that is not a plain file name.
std::string DejaVuPath(std::string_view face);

class Canvas {
public:
    Canvas(uint32_t width, uint32_t height, uint32_t argb = 0);

    uint32_t Width() const { return m_image.width; }
    uint32_t Height() const { return m_image.height; }
    const plat::Image& Image() const { return m_image; }
    plat::Image Take() { return std::move(m_image); }

    // Source-over blending of one pixel; coverage 0..1 scales the colour's alpha.
    void Blend(int x, int y, uint32_t argb, float coverage = 1.0f);
    // Every pixel from `top` on the first row to `bottom` on the last (replaces what was there).
    void VerticalGradient(uint32_t top, uint32_t bottom);
    // A soft light: the colour fading out to nothing at radius r.
    void Glow(float cx, float cy, float r, uint32_t argb);
    // A rectangle with round corners, filled from `top` to `bottom`.
    void RoundedRect(float x, float y, float w, float h, float radius, uint32_t top,
                     uint32_t bottom);
    // Only the outline of such a rectangle, `thickness` wide, inside its edge.
    void RoundedFrame(float x, float y, float w, float h, float radius, float thickness,
                      uint32_t argb);
    void Disc(float cx, float cy, float r, uint32_t argb);
    // A glossy ball: the colour shaded as a sphere lit from the upper left, with a highlight.
    void Ball(float cx, float cy, float r, uint32_t argb);
    // A closed polygon (even-odd rule), 4 x 4 samples a pixel.
    void Polygon(const std::vector<std::pair<float, float>>& points, uint32_t argb);
    // A star of `points` tips between the outer and inner radius, the first tip straight up.
    void Star(float cx, float cy, float outer, float inner, int points, uint32_t argb);
    // A line of UTF-8 text, its line box's top left at (x, y).
    void Text(const TextFace& face, std::string_view utf8, float x, float y, uint32_t argb);
    // The same, centred on cx, with an outline `outline` pixels wide and a drop shadow.
    void TitleText(const TextFace& face, std::string_view utf8, float cx, float y,
                   uint32_t argb, uint32_t outlineArgb, int outline);

private:
    plat::Image m_image;
};

// Colour arithmetic on ARGB words.
uint32_t Mix(uint32_t a, uint32_t b, float t);
uint32_t WithAlpha(uint32_t argb, uint8_t alpha);

} // namespace content
