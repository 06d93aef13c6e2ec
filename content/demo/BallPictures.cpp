#include "content/demo/BallPictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "content/Painter.h"

namespace content {

namespace {

constexpr float kPicturePi = 3.14159265f;
// The ball's radius over its picture's side: a 40-unit body in a 64-unit quad.
constexpr float kBallRadiusOfSide = 20.0f / 64.0f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kGold = 0xFFFFD45Au;
constexpr uint32_t kOutline = 0xFF101018u;

float PictureClamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// How much of a pixel lies inside an edge `d` pixels away (negative: inside).
float Cover(float d) {
    return PictureClamp01(0.5f - d);
}

uint8_t Alpha(uint32_t argb) {
    return uint8_t(argb >> 24);
}

int Side(const PictureParams& p, int fallback) {
    return p.Whole("size", fallback, 8, 512);
}

// A sphere lit from the upper left whose base colour may change over its face: `base` gives it
// for a point (dx, dy) of the unit disc (y down). The edge is outlined, so that a ball stands
// out from a field of any colour.
void Sphere(Canvas& c, float cx, float cy, float r,
            const std::function<uint32_t(float, float)>& base, float gloss = 0.9f) {
    for (int y = int(std::floor(cy - r - 1)); y <= int(std::ceil(cy + r + 1)); ++y)
        for (int x = int(std::floor(cx - r - 1)); x <= int(std::ceil(cx + r + 1)); ++x) {
            const float px = float(x) + 0.5f - cx, py = float(y) + 0.5f - cy;
            const float dist = std::sqrt(px * px + py * py);
            const float cover = Cover(dist - r);
            if (cover <= 0.0f)
                continue;
            const float dx = px / r, dy = py / r;
            const float d2 = std::min(1.0f, dx * dx + dy * dy);
            const uint32_t colour = base(dx, dy);
            const uint32_t dark = Mix(colour, kBlack, 0.65f);
            const float nz = std::sqrt(1.0f - d2);
            const float lambert = PictureClamp01(-0.45f * dx - 0.55f * dy + 0.70f * nz);
            uint32_t s = Mix(dark, colour, 0.25f + 0.75f * lambert);
            s = Mix(s, Mix(colour, kWhite, 0.3f),
                    PictureClamp01((dx + dy) * 0.7f) * (1.0f - nz) * 0.6f);
            const float hx = dx + 0.38f, hy = dy + 0.42f;
            const float spot = PictureClamp01(1.0f - std::sqrt(hx * hx + hy * hy) / 0.38f);
            s = Mix(s, kWhite, spot * spot * gloss);
            // A dark line along the edge.
            s = Mix(s, kOutline, PictureClamp01(1.2f - (r - dist)) * 0.55f);
            c.Blend(x, y, WithAlpha(s, Alpha(colour)), cover);
        }
}

void PlainSphere(Canvas& c, float cx, float cy, float r, uint32_t colour, float gloss = 0.9f) {
    Sphere(c, cx, cy, r, [colour](float, float) { return colour; }, gloss);
}

// A ring of radius r and half-width w with soft edges.
void Ring(Canvas& c, float cx, float cy, float r, float w, uint32_t argb) {
    for (int y = int(std::floor(cy - r - w - 1)); y <= int(std::ceil(cy + r + w + 1)); ++y)
        for (int x = int(std::floor(cx - r - w - 1)); x <= int(std::ceil(cx + r + w + 1)); ++x) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            const float cover = Cover(std::fabs(d - r) - w);
            if (cover > 0)
                c.Blend(x, y, argb, cover);
        }
}

// A line from (x0, y0) to (x1, y1), `w` pixels wide, with round ends.
void Line(Canvas& c, float x0, float y0, float x1, float y1, float w, uint32_t argb) {
    const float vx = x1 - x0, vy = y1 - y0, len2 = std::max(vx * vx + vy * vy, 1e-6f);
    const float h = w * 0.5f;
    for (int y = int(std::floor(std::min(y0, y1) - h - 1)); y <= int(std::ceil(std::max(y0, y1) + h + 1)); ++y)
        for (int x = int(std::floor(std::min(x0, x1) - h - 1)); x <= int(std::ceil(std::max(x0, x1) + h + 1)); ++x) {
            const float px = float(x) + 0.5f - x0, py = float(y) + 0.5f - y0;
            const float t = PictureClamp01((px * vx + py * vy) / len2);
            const float d = std::hypot(px - t * vx, py - t * vy);
            const float cover = Cover(d - h);
            if (cover > 0)
                c.Blend(x, y, argb, cover);
        }
}

// A star of `points` tips turned by `turn` radians, with a dark outline `outline` pixels wide.
std::vector<std::pair<float, float>> StarShape(float cx, float cy, float outer, float inner,
                                               int points, float turn) {
    std::vector<std::pair<float, float>> shape;
    for (int i = 0; i < points * 2; ++i) {
        const float a = turn - kPicturePi / 2 + kPicturePi * float(i) / float(points);
        const float r = i % 2 ? inner : outer;
        shape.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return shape;
}

void OutlinedPolygon(Canvas& c, const std::vector<std::pair<float, float>>& shape, uint32_t fill,
                     float outline) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            std::vector<std::pair<float, float>> moved;
            for (const auto& [x, y] : shape)
                moved.emplace_back(x + float(dx) * outline, y + float(dy) * outline);
            c.Polygon(moved, WithAlpha(kOutline, 200));
        }
    c.Polygon(shape, fill);
}

// --- Balls ---

// An ordinary ball: one colour, or two colours as halves side by side (first colour left) or one
// above the other (first colour on top).
plat::Image Ball(const PictureParams& p) {
    const int size = Side(p, 64);
    const int first = p.Whole("colour_number", 0, 0, 7);
    const int second = p.Whole("colour2", first, 0, 7);
    const bool sideBySide = p.Whole("side_by_side", 1, 0, 1) == 1;
    const float r = float(p.Number("radius", double(size) * kBallRadiusOfSide));
    const float h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    const uint32_t a = kBallColours[first], b = kBallColours[second];
    Sphere(c, h, h, r, [&](float dx, float dy) {
        if (a == b)
            return a;
        // The seam between the halves is a thin dark line, so that neighbouring colours (red
        // and pink, blue and light blue) stay apart.
        const float t = sideBySide ? dx : dy;
        const float seam = PictureClamp01(1.0f - std::fabs(t) * r / 1.2f);
        return Mix(t < 0 ? a : b, kOutline, seam * 0.8f);
    });
    return c.Take();
}

// The multicolour ball: one frame per colour of its cycle, each ringed with white dashes.
plat::Image ColourCycle(const PictureParams& p) {
    const int size = Side(p, 64);
    const int frames = p.Whole("frames", 8, 1, 8);
    const float r = float(size) * kBallRadiusOfSide, h = float(size) * 0.5f;
    Canvas c{uint32_t(size * frames), uint32_t(size)};
    for (int f = 0; f < frames; ++f) {
        const float cx = float(f * size) + h;
        PlainSphere(c, cx, h, r, kBallColours[kColourCycle[f]]);
        for (int d = 0; d < 8; ++d) {
            const float a0 = kPicturePi * 2 * float(d) / 8, a1 = a0 + kPicturePi / 8;
            Line(c, cx + (r + 3) * std::cos(a0), h + (r + 3) * std::sin(a0),
                 cx + (r + 3) * std::cos(a1), h + (r + 3) * std::sin(a1), 2.0f,
                 WithAlpha(kWhite, 230));
        }
    }
    return c.Take();
}

// The joker: a pearl ball with a golden star, matching any colour.
plat::Image Joker(const PictureParams& p) {
    const int size = Side(p, 64);
    const float r = float(size) * kBallRadiusOfSide, h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    Sphere(c, h, h, r, [](float dx, float dy) {
        // A faint rainbow sheen over the pearl.
        const float a = std::atan2(dy, dx) / (2 * kPicturePi) + 0.5f;
        return Mix(0xFFF4F0F8u, kBallColours[int(a * 8) % 8], 0.18f);
    });
    OutlinedPolygon(c, StarShape(h, h + r * 0.05f, r * 0.72f, r * 0.3f, 5, 0), kGold, r * 0.06f);
    return c.Take();
}

// The stone ball: speckled granite with a crack.
plat::Image Stone(const PictureParams& p) {
    const int size = Side(p, 64);
    const float r = float(size) * kBallRadiusOfSide, h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    Sphere(c, h, h, r, [](float dx, float dy) {
        // Speckles from a hash of the position.
        const int ix = int((dx + 1.0f) * 23.0f), iy = int((dy + 1.0f) * 23.0f);
        const uint32_t n = (uint32_t(ix) * 73856093u) ^ (uint32_t(iy) * 19349663u);
        const float grain = float((n >> 7) % 100) / 100.0f;
        return Mix(0xFF8E8A84u, grain < 0.5f ? 0xFF5E5A56u : 0xFFC8C4BCu, std::fabs(grain - 0.5f) * 0.9f);
    }, 0.35f);
    const uint32_t crack = WithAlpha(0xFF2A2622u, 200);
    Line(c, h - r * 0.5f, h - r * 0.65f, h - r * 0.1f, h - r * 0.1f, 1.4f, crack);
    Line(c, h - r * 0.1f, h - r * 0.1f, h + r * 0.15f, h + r * 0.55f, 1.4f, crack);
    Line(c, h - r * 0.1f, h - r * 0.1f, h + r * 0.55f, h - r * 0.2f, 1.2f, crack);
    return c.Take();
}

// The bomb: a black iron ball with a brass cap at its upper right, where the fuse burns.
plat::Image Bomb(const PictureParams& p) {
    const int size = Side(p, 64);
    const float r = float(size) * kBallRadiusOfSide, h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    PlainSphere(c, h, h, r, 0xFF34343Eu, 0.7f);
    const float a = -kPicturePi / 4, cx = h + r * 0.85f * std::cos(a),
                cy = h + r * 0.85f * std::sin(a);
    const float ux = std::cos(a), uy = std::sin(a), vx = -uy, vy = ux;
    const float w = r * 0.32f, l = r * 0.3f;
    c.Polygon({{cx - vx * w, cy - vy * w}, {cx + vx * w, cy + vy * w},
               {cx + vx * w + ux * l, cy + vy * w + uy * l}, {cx - vx * w + ux * l, cy - vy * w + uy * l}},
              0xFFC89A3Cu);
    // A red band, so that the bomb reads as a bomb at a glance.
    Ring(c, h, h, r * 0.55f, r * 0.07f, WithAlpha(0xFFE02020u, 170));
    return c.Take();
}

// The burning fuse: frames of a flickering spark.
plat::Image FuseSpark(const PictureParams& p) {
    const int size = Side(p, 32);
    const int frames = p.Whole("frames", 4, 1, 16);
    const float h = float(size) * 0.5f;
    Canvas c{uint32_t(size * frames), uint32_t(size)};
    for (int f = 0; f < frames; ++f) {
        const float cx = float(f * size) + h;
        const float k = 0.75f + 0.25f * float((f * 3) % frames) / float(std::max(frames - 1, 1));
        c.Glow(cx, h, h * k, WithAlpha(0xFFFFA020u, 220));
        c.Polygon(StarShape(cx, h, h * 0.85f * k, h * 0.25f, 4 + f % 2, float(f) * 0.4f),
                  0xFFFFF4C0u);
        c.Disc(cx, h, h * 0.18f, kWhite);
    }
    return c.Take();
}

// The shuriken ball's body; its blade (a child) spins over it.
plat::Image ShurikenBody(const PictureParams& p) {
    const int size = Side(p, 64);
    const float r = float(size) * kBallRadiusOfSide, h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    PlainSphere(c, h, h, r, 0xFF2E6A78u, 0.6f);
    return c.Take();
}

// A four-bladed throwing star with a hole: the shuriken's blade and the stars it throws.
plat::Image Blade(const PictureParams& p) {
    const int size = Side(p, 64);
    const float h = float(size) * 0.5f;
    const float outer = float(p.Number("radius", double(size) * kBallRadiusOfSide * 0.95));
    const uint32_t fill = p.Colour("colour", 0xFFE4EAF2u);
    Canvas c{uint32_t(size), uint32_t(size)};
    OutlinedPolygon(c, StarShape(h, h, outer, outer * 0.32f, 4, kPicturePi / 4), fill,
                    std::max(1.0f, outer * 0.06f));
    c.Disc(h, h, outer * 0.16f, 0xFF1A1A22u);
    return c.Take();
}

// The time ball: a clock face; its hand (a child) turns over it.
plat::Image ClockFace(const PictureParams& p) {
    const int size = Side(p, 64);
    const float r = float(size) * kBallRadiusOfSide, h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    Sphere(c, h, h, r, [](float dx, float dy) {
        return dx * dx + dy * dy > 0.72f ? 0xFF2C8A5Au : 0xFFF6F0DAu;
    }, 0.5f);
    for (int i = 0; i < 12; ++i) {
        const float a = 2 * kPicturePi * float(i) / 12;
        const float in = i % 3 ? 0.62f : 0.52f;
        Line(c, h + r * in * std::cos(a), h + r * in * std::sin(a), h + r * 0.75f * std::cos(a),
             h + r * 0.75f * std::sin(a), i % 3 ? 1.0f : 1.8f, 0xFF303030u);
    }
    return c.Take();
}

plat::Image ClockHand(const PictureParams& p) {
    const int size = Side(p, 64);
    const float r = float(size) * kBallRadiusOfSide, h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    Line(c, h, h + r * 0.12f, h, h - r * 0.62f, 2.2f, 0xFFC02020u);
    c.Disc(h, h, r * 0.1f, 0xFF202020u);
    return c.Take();
}

// --- What lies over and around the balls ---

// The multiplier badge at the ball's upper right: "x2", "x3" or "x4". With "ball" (a colour
// number) the ball is drawn under it, as the two show in play: the picture of a multiplier ball
// beside the other balls' pictures.
plat::Image Multiplier(const PictureParams& p) {
    const int size = Side(p, 64);
    const int factor = p.Whole("factor", 2, 2, 9);
    const int ball = p.Whole("ball", -1, -1, 7);
    Canvas c{uint32_t(size), uint32_t(size)};
    if (ball >= 0)
        PlainSphere(c, float(size) * 0.5f, float(size) * 0.5f, float(size) * kBallRadiusOfSide,
                    kBallColours[ball]);
    const float k = float(size) / 64.0f;
    const float bx = 47 * k, by = 17 * k, br = 12.5f * k;
    c.Disc(bx + k, by + 1.5f * k, br, WithAlpha(kBlack, 110));
    PlainSphere(c, bx, by, br, kGold, 0.6f);
    const TextFace face(DejaVuPath("DejaVuSans-Bold"), std::max(6, int(13 * k)));
    const std::string text = "x" + std::to_string(factor);
    c.Text(face, text, bx - float(face.Width(text)) * 0.5f, by - float(face.LineHeight()) * 0.5f,
           0xFF301800u);
    return c.Take();
}

// The glow around a held ball: a soft white ring just outside it.
plat::Image GlowRing(const PictureParams& p) {
    const int size = Side(p, 64);
    const float h = float(size) * 0.5f, r = float(size) * 23.0f / 64.0f;
    const float sigma = float(size) * 3.5f / 64.0f;
    Canvas c{uint32_t(size), uint32_t(size)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(float(x) + 0.5f - h, float(y) + 0.5f - h) - r;
            c.Blend(x, y, kWhite, std::exp(-d * d / (2 * sigma * sigma)));
        }
    return c.Take();
}

// A hint arrow pointing right (children turn it), in the outer part of its picture.
plat::Image HintArrow(const PictureParams& p) {
    const int size = Side(p, 32);
    const float k = float(size) / 32.0f;
    Canvas c{uint32_t(size), uint32_t(size)};
    const std::vector<std::pair<float, float>> arrow = {
        {17 * k, 12.5f * k}, {22 * k, 12.5f * k}, {22 * k, 8 * k},  {30 * k, 16 * k},
        {22 * k, 24 * k},    {22 * k, 19.5f * k}, {17 * k, 19.5f * k}};
    OutlinedPolygon(c, arrow, kWhite, 1.2f * k);
    return c.Take();
}

// The ripple a bursting ball leaves: a bright ring at the ball's edge.
plat::Image Ripple(const PictureParams& p) {
    const int size = Side(p, 64);
    const float h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    Ring(c, h, h, float(size) * kBallRadiusOfSide, float(size) * 2.0f / 64.0f, WithAlpha(kWhite, 230));
    Ring(c, h, h, float(size) * kBallRadiusOfSide - 3, float(size) * 1.0f / 64.0f, WithAlpha(kWhite, 90));
    return c.Take();
}

// A small white four-pointed sparkle.
plat::Image Sparkle(const PictureParams& p) {
    const int size = Side(p, 32);
    const float h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    c.Glow(h, h, h * 0.6f, WithAlpha(kWhite, 160));
    c.Polygon(StarShape(h, h, h * 0.95f, h * 0.18f, 4, 0), kWhite);
    return c.Take();
}

// A round white glow: particles tint it with their material's emissive colour.
plat::Image SoftGlow(const PictureParams& p) {
    const int size = Side(p, 32);
    const float h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    c.Glow(h, h, h, kWhite);
    c.Disc(h, h, h * 0.35f, WithAlpha(kWhite, 200));
    return c.Take();
}

// A grey puff of dust: a stone ball settling raises a few of them.
plat::Image Smoke(const PictureParams& p) {
    const int size = Side(p, 64);
    const float h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    const uint32_t grey = p.Colour("colour", 0xFFB8B4AEu);
    c.Glow(h, h, h, WithAlpha(grey, 230));
    // Lumps around the middle make it a cloud rather than a disc.
    for (int k = 0; k < 5; ++k) {
        const float a = float(k) * 1.2566371f;
        c.Glow(h + std::cos(a) * h * 0.3f, h + std::sin(a) * h * 0.3f, h * 0.45f,
               WithAlpha(grey, 210));
    }
    return c.Take();
}

// A pair of eyes looking out of the dark: a decoration that blinks now and then.
plat::Image Eyes(const PictureParams& p) {
    const int size = Side(p, 64);
    const float s = float(size);
    Canvas c{uint32_t(size), uint32_t(size / 2)};
    const uint32_t iris = p.Colour("colour", 0xFFFFD45Au);
    for (float cx : {s * 0.27f, s * 0.73f}) {
        const float cy = s * 0.25f, r = s * 0.19f;
        c.Glow(cx, cy, r * 1.6f, WithAlpha(iris, 70));
        c.Disc(cx, cy, r, 0xFFF4F0E0u);
        c.Disc(cx + r * 0.2f, cy + r * 0.1f, r * 0.55f, iris);
        c.Disc(cx + r * 0.25f, cy + r * 0.12f, r * 0.28f, 0xFF101018u);
        c.Disc(cx + r * 0.05f, cy - r * 0.2f, r * 0.14f, kWhite);
    }
    return c.Take();
}

// The bomb's blast: frames of a fireball that grows, then turns to smoke.
plat::Image Explosion(const PictureParams& p) {
    const int size = Side(p, 128);
    const int frames = p.Whole("frames", 8, 2, 16);
    const float h = float(size) * 0.5f;
    Canvas c{uint32_t(size * frames), uint32_t(size)};
    for (int f = 0; f < frames; ++f) {
        const float t = float(f) / float(frames - 1);
        const float cx = float(f * size) + h;
        const float r = h * (0.3f + 0.65f * std::sqrt(t));
        const uint8_t fade = uint8_t(255 * (1.0f - 0.7f * t));
        c.Glow(cx, h, r * 1.05f, WithAlpha(Mix(0xFFFF6010u, 0xFF503020u, t), fade));
        c.Disc(cx, h, r * 0.75f, WithAlpha(Mix(0xFFFF9020u, 0xFF605048u, t), uint8_t(fade * 0.8f)));
        c.Glow(cx, h, r * 0.7f, WithAlpha(Mix(0xFFFFF4B0u, 0xFFFF8030u, t), fade));
        // Flying sparks.
        for (int i = 0; i < 10; ++i) {
            const float a = 2 * kPicturePi * float(i) / 10 + 0.3f * float(i % 3);
            const float d = r * (0.8f + 0.25f * float(i % 4) / 3.0f);
            c.Disc(cx + d * std::cos(a), h + d * std::sin(a), std::max(1.0f, h * 0.05f * (1 - t)),
                   WithAlpha(0xFFFFE080u, fade));
        }
    }
    return c.Take();
}

// The time ball's burst: a light blue clock.
plat::Image TimeBurst(const PictureParams& p) {
    const int size = Side(p, 64);
    const float h = float(size) * 0.5f, r = float(size) * 0.4f;
    Canvas c{uint32_t(size), uint32_t(size)};
    const uint32_t blue = 0xFF8AD8FFu;
    Ring(c, h, h, r, float(size) * 2.5f / 64.0f, blue);
    for (int i = 0; i < 12; ++i) {
        const float a = 2 * kPicturePi * float(i) / 12;
        Line(c, h + r * 0.75f * std::cos(a), h + r * 0.75f * std::sin(a), h + r * 0.88f * std::cos(a),
             h + r * 0.88f * std::sin(a), 1.5f, blue);
    }
    // The hands turned back.
    Line(c, h, h, h, h - r * 0.65f, 2.5f, blue);
    Line(c, h, h, h - r * 0.45f, h - r * 0.2f, 2.5f, blue);
    return c.Take();
}

} // namespace

const std::map<std::string, PictureFunction>& BallPictures() {
    static const std::map<std::string, PictureFunction> table = {
        {"ball", Ball},
        {"blade", Blade},
        {"bomb", Bomb},
        {"clock_face", ClockFace},
        {"clock_hand", ClockHand},
        {"colour_cycle", ColourCycle},
        {"explosion", Explosion},
        {"eyes", Eyes},
        {"fuse_spark", FuseSpark},
        {"glow_ring", GlowRing},
        {"hint_arrow", HintArrow},
        {"joker", Joker},
        {"multiplier", Multiplier},
        {"ripple", Ripple},
        {"shuriken_body", ShurikenBody},
        {"smoke", Smoke},
        {"soft_glow", SoftGlow},
        {"sparkle", Sparkle},
        {"stone", Stone},
        {"time_burst", TimeBurst},
    };
    return table;
}

} // namespace content
