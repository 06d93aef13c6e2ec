#include "content/demo/DemoPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "content/Painter.h"
#include "content/demo/BallPictures.h"

namespace content {

namespace {

constexpr uint32_t kScreenWidth = 800;
constexpr uint32_t kScreenHeight = 600;
constexpr uint32_t kTitleGold = 0xFFFFD45Au;
constexpr uint32_t kTitleOutline = 0xFF4A1E00u;
constexpr const char* kTitleFace = "DejaVuSans-Bold";


// A fixed sequence of numbers in 0..1, so that scattered details land in the same places on
// every build.
class Scatter {
public:
    explicit Scatter(uint32_t seed) : m_state(seed) {}
    float Next() {
        m_state = m_state * 1664525u + 1013904223u;
        return float(m_state >> 8) / float(1u << 24);
    }

private:
    uint32_t m_state;
};


// The night sky shared by the screens: a gradient, soft lights and small stars.
void Backdrop(Canvas& c, uint32_t seed) {
    c.VerticalGradient(0xFF0A1234u, 0xFF3A1556u);
    Scatter s(seed);
    c.Glow(float(c.Width()) * 0.2f, float(c.Height()) * 0.25f, 320, WithAlpha(0xFF3050C0u, 70));
    c.Glow(float(c.Width()) * 0.85f, float(c.Height()) * 0.7f, 360, WithAlpha(0xFFB040A0u, 60));
    for (int i = 0; i < 90; ++i) {
        const float x = s.Next() * float(c.Width()), y = s.Next() * float(c.Height());
        const float r = 0.6f + s.Next() * 1.4f;
        c.Disc(x, y, r, WithAlpha(0xFFFFFFFFu, uint8_t(80 + s.Next() * 150)));
    }
}

// A row of the eight balls on a gentle arc.
void BallArc(Canvas& c, float cy, float radius, float spacing, float rise) {
    const float cx = float(c.Width()) * 0.5f;
    for (int i = 0; i < 8; ++i) {
        const float t = (float(i) - 3.5f) / 3.5f;
        const float x = cx + (float(i) - 3.5f) * spacing;
        const float y = cy - rise * (1.0f - t * t);
        c.Glow(x, y + radius * 0.9f, radius * 1.4f, WithAlpha(0xFF000000u, 90));
        c.Ball(x, y, radius, kBallColours[i]);
    }
}

// A heap of balls in a corner, drawn back to front.
void BallHeap(Canvas& c, float x, float y, int count, uint32_t seed, float radius) {
    Scatter s(seed);
    struct Placed {
        float x, y, r;
        uint32_t colour;
    };
    std::vector<Placed> balls;
    for (int i = 0; i < count; ++i) {
        const float bx = x + (s.Next() - 0.5f) * radius * 6.0f;
        const float by = y - s.Next() * radius * 2.5f;
        balls.push_back({bx, by, radius * (0.8f + s.Next() * 0.3f), kBallColours[int(s.Next() * 8) % 8]});
    }
    // The lower balls lie in front.
    std::stable_sort(balls.begin(), balls.end(), [](const Placed& a, const Placed& b) { return a.y < b.y; });
    for (const Placed& b : balls)
        c.Ball(b.x, b.y, b.r, b.colour);
}

plat::Image Logo(const PictureParams& p) {
    Canvas c(kScreenWidth, kScreenHeight);
    Backdrop(c, 7);
    const TextFace title(DejaVuPath(kTitleFace), p.Whole("size", 112, 16, 200));
    c.Glow(400, 205, 330, WithAlpha(0xFFFFC040u, 45));
    c.TitleText(title, p.Text("title", "Velmorin"), 400, 130, kTitleGold, kTitleOutline, 4);
    BallArc(c, 420, 34, 78, 40);
    return c.Take();
}

plat::Image Loading(const PictureParams& p) {
    Canvas c(kScreenWidth, kScreenHeight);
    Backdrop(c, 11);
    const TextFace title(DejaVuPath(kTitleFace), p.Whole("size", 84, 16, 200));
    c.TitleText(title, p.Text("title", "Velmorin"), 400, 90, kTitleGold, kTitleOutline, 3);
    BallArc(c, 300, 26, 60, 24);
    // The trough the loading bar fills.
    const float x = float(p.Number("bar_x", 150)), y = float(p.Number("bar_y", 450));
    const float w = float(p.Number("bar_width", 500)), h = float(p.Number("bar_height", 36));
    c.RoundedRect(x - 6, y - 6, w + 12, h + 12, (h + 12) * 0.5f, 0xFF10102Au, 0xFF22224Au);
    c.RoundedFrame(x - 6, y - 6, w + 12, h + 12, (h + 12) * 0.5f, 2.5f, 0xFFC8A040u);
    return c.Take();
}

plat::Image MenuBackground(const PictureParams& p) {
    Canvas c(kScreenWidth, kScreenHeight);
    Backdrop(c, 23);
    const TextFace title(DejaVuPath(kTitleFace), p.Whole("size", 64, 16, 200));
    c.TitleText(title, p.Text("title", "Velmorin"), 400, 24, kTitleGold, kTitleOutline, 3);
    // The panel the menu's buttons stand on.
    const float x = float(p.Number("panel_x", 240)), y = float(p.Number("panel_y", 130));
    const float w = float(p.Number("panel_width", 320)), h = float(p.Number("panel_height", 440));
    c.RoundedRect(x + 6, y + 8, w, h, 26, WithAlpha(0xFF000000u, 90), WithAlpha(0xFF000000u, 90));
    c.RoundedRect(x, y, w, h, 26, WithAlpha(0xFF203070u, 200), WithAlpha(0xFF180C40u, 220));
    c.RoundedFrame(x, y, w, h, 26, 3, 0xFFC8A040u);
    BallHeap(c, 100, 590, 14, 5, 24);
    BallHeap(c, 700, 590, 14, 9, 24);
    return c.Take();
}

// Where the balls can go, in screen pixels: the inner faces of the physics walls (x = -240 and
// 240, y = 150 and -273 in game units, whose origin is the screen's centre with y up).
constexpr float kFieldLeft = 160, kFieldTop = 150, kFieldRight = 640, kFieldBottom = 573;
constexpr float kRimWidth = 6;

// The play field of a level: the night sky with a soft floor inside the walls, a golden rim whose
// inner edge is the walls' faces (a ball pushed against a wall touches it), and dimmed bands
// around them for the score bar and the clock.
plat::Image Field(const PictureParams& p) {
    Canvas c(kScreenWidth, kScreenHeight);
    Backdrop(c, uint32_t(p.Whole("seed", 31, 0, 1000000)));
    c.Glow(400, 640, 360, WithAlpha(0xFF40C0A0u, 60));
    const uint32_t band = WithAlpha(0xFF060818u, 190);
    const float w = float(kScreenWidth), h = float(kScreenHeight);
    c.RoundedRect(0, 0, kFieldLeft, h, 0, band, band);
    c.RoundedRect(kFieldRight, 0, w - kFieldRight, h, 0, band, band);
    c.RoundedRect(kFieldLeft, 0, kFieldRight - kFieldLeft, kFieldTop, 0, band, band);
    c.RoundedRect(kFieldLeft, kFieldBottom, kFieldRight - kFieldLeft, h - kFieldBottom, 0, band,
                  band);
    c.RoundedFrame(kFieldLeft - kRimWidth, kFieldTop - kRimWidth,
                   kFieldRight - kFieldLeft + 2 * kRimWidth,
                   kFieldBottom - kFieldTop + 2 * kRimWidth, kRimWidth + 2, kRimWidth,
                   0xFFC8A040u);
    return c.Take();
}

// The frames of a button side by side, in the order a control shows them: normal, pressed,
// under the mouse, disabled. The brightest gamma doubles every colour, so each frame stays dark
// enough (a light gloss, a mild lift under the mouse, a dark grey when locked) that white labels
// still stand out from it there.
plat::Image Button(const PictureParams& p) {
    constexpr int kButtonPressed = 1, kButtonHover = 2;
    const int w = p.Whole("width", 256, 16, 1024), h = p.Whole("height", 64, 8, 512);
    const int frames = p.Whole("frames", 4, 1, 4);
    const uint32_t base = p.Colour("colour", 0xFF2434AAu);
    Canvas c{uint32_t(w * frames), uint32_t(h)};
    const float r = float(h) * 0.42f;
    for (int f = 0; f < frames; ++f) {
        uint32_t body = base, border = WithAlpha(0xFFFFFFFFu, 170);
        float shift = 0.0f;
        switch (f) {
        case kButtonPressed:
            body = Mix(base, 0xFF000000u, 0.3f);
            border = 0xFFFFD45Au;
            shift = 2.0f;
            break;
        case kButtonHover:
            body = Mix(base, 0xFFFFFFFFu, 0.05f);
            border = 0xFFFFD45Au;
            break;
        case 3: // disabled
            body = 0xFF3C3C46u;
            border = WithAlpha(0xFFB0B0B0u, 140);
            break;
        default:
            break;
        }
        const float x = float(f * w) + 3, y = 3 + shift, bw = float(w) - 6,
                    bh = float(h) - 8;
        if (f != kButtonPressed) // a pressed button sits on the page: no shadow
            c.RoundedRect(x + 1, y + 3, bw, bh, r, WithAlpha(0xFF000000u, 110),
                          WithAlpha(0xFF000000u, 110));
        c.RoundedRect(x, y, bw, bh, r, Mix(body, 0xFFFFFFFFu, 0.04f), Mix(body, 0xFF000000u, 0.3f));
        // The gloss on the upper edge, above where a label's letters stand.
        c.RoundedRect(x + 6, y + 2, bw - 12, bh * 0.22f, r * 0.5f, WithAlpha(0xFFFFFFFFu, 55),
                      WithAlpha(0xFFFFFFFFu, 4));
        c.RoundedFrame(x, y, bw, bh, r, 2.0f, border);
    }
    return c.Take();
}

// The frames of a check box side by side, as the check box takes them: off, on, off and on
// under the mouse, off and on disabled.
plat::Image CheckBox(const PictureParams& p) {
    const int size = p.Whole("size", 40, 16, 256);
    constexpr int kFrames = 6;
    Canvas c{uint32_t(size * kFrames), uint32_t(size)};
    const float s = float(size), r = s * 0.2f;
    for (int f = 0; f < kFrames; ++f) {
        const bool on = f % 2 == 1, hover = f == 2 || f == 3, disabled = f >= 4;
        const float x = float(f * size) + 3, y = 3, w = s - 6;
        const uint32_t body = disabled ? 0xFF505060u : hover ? 0xFF3A58B0u : 0xFF1E2E70u;
        c.RoundedRect(x, y, w, w, r, Mix(body, 0xFFFFFFFFu, 0.15f), Mix(body, 0xFF000000u, 0.3f));
        c.RoundedFrame(x, y, w, w, r, 2.0f, hover ? 0xFFFFD45Au : 0xFFC8A040u);
        if (on) {
            const float k = w / 32.0f;
            const std::vector<std::pair<float, float>> tick = {
                {x + 6 * k, y + 16 * k}, {x + 10 * k, y + 12 * k}, {x + 14 * k, y + 17 * k},
                {x + 24 * k, y + 6 * k}, {x + 28 * k, y + 10 * k}, {x + 14 * k, y + 25 * k}};
            c.Polygon(tick, disabled ? 0xFFA0A0A0u : 0xFF7CFF6Au);
        }
    }
    return c.Take();
}

plat::Image Cursor(const PictureParams& p) {
    const int size = p.Whole("size", 32, 16, 128);
    // The scene's cursor object is a quad whose top-left corner is the pointer: a larger canvas
    // keeps the arrow at its size in that corner.
    const int canvas = p.Whole("canvas", size, size, 512);
    const float k = float(size) / 32.0f;
    Canvas c{uint32_t(canvas), uint32_t(canvas)};
    const std::vector<std::pair<float, float>> arrow = {
        {2, 1}, {2, 24}, {7.5f, 19}, {11.5f, 28}, {15.5f, 26.3f}, {11.5f, 17.5f}, {19, 17.5f}};
    auto scaled = [&](float dx, float dy) {
        std::vector<std::pair<float, float>> out;
        for (const auto& [x, y] : arrow)
            out.emplace_back(x * k + dx, y * k + dy);
        return out;
    };
    c.Polygon(scaled(1.5f * k, 1.5f * k), WithAlpha(0xFF000000u, 90));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            c.Polygon(scaled(float(dx), float(dy)), 0xFF101018u);
    c.Polygon(scaled(0, 0), p.Colour("colour", 0xFFFFF4D0u));
    return c.Take();
}

// A bar that fills from the left: a rounded gradient with a gloss. With "canvas" the bar lies
// in the middle of a clear square of that side, as a small picture beside the balls' pictures
// (which leave a margin around their ball) rather than filling its box.
plat::Image Bar(const PictureParams& p) {
    const int w = p.Whole("width", 512, 8, 2048), h = p.Whole("height", 32, 4, 256);
    const int side = p.Whole("canvas", 0, 0, 2048);
    const int cw = std::max(w, side), ch = std::max(h, side);
    const int ox = (cw - w) / 2, oy = (ch - h) / 2;
    Canvas c{uint32_t(cw), uint32_t(ch)};
    const uint32_t from = p.Colour("from", 0xFF38C850u), to = p.Colour("to", 0xFFF5D31Fu);
    for (int x = 0; x < w; ++x) {
        const uint32_t col = Mix(from, to, float(x) / float(std::max(w - 1, 1)));
        for (int y = 0; y < h; ++y) {
            const float t = float(y) / float(h);
            const uint32_t shade =
                Mix(Mix(col, 0xFFFFFFFFu, 0.35f), Mix(col, 0xFF000000u, 0.25f), t);
            c.Blend(ox + x, oy + y, shade);
        }
    }
    c.RoundedRect(float(ox + 2), float(oy + 2), float(w) - 4, float(h) * 0.4f, float(h) * 0.2f,
                  WithAlpha(0xFFFFFFFFu, 110), WithAlpha(0xFFFFFFFFu, 20));
    return c.Take();
}

// A dark translucent panel with a golden frame, for forms that stand over a screen.
plat::Image Panel(const PictureParams& p) {
    const int w = p.Whole("width", 512, 16, 2048), h = p.Whole("height", 256, 16, 2048);
    Canvas c{uint32_t(w), uint32_t(h)};
    const float r = float(std::min(w, h)) * 0.1f;
    // A dialog over other forms needs to hide them; a panel over the screen may let it show.
    const int alpha = p.Whole("alpha", 220, 0, 255);
    c.RoundedRect(1, 1, float(w) - 2, float(h) - 2, r, WithAlpha(0xFF203070u, uint8_t(alpha)),
                  WithAlpha(0xFF180C40u, uint8_t(std::min(255, alpha + 15))));
    c.RoundedFrame(1, 1, float(w) - 2, float(h) - 2, r, 3, 0xFFC8A040u);
    // A text field sunk into the panel, for a dialog whose edit box draws no picture of its own
    // (so that the typed text can start inside the field rather than on its edge).
    const int fieldWidth = p.Whole("field_width", 0, 0, w);
    if (fieldWidth > 0) {
        const int fh = p.Whole("field_height", 40, 8, h);
        const float fx = float(p.Whole("field_x", 0, 0, w - fieldWidth));
        const float fy = float(p.Whole("field_y", 0, 0, h - fh));
        const float fr = float(std::min(fieldWidth, fh)) * 0.2f;
        c.RoundedRect(fx, fy, float(fieldWidth), float(fh), fr, 0xFF0C0820u, 0xFF141030u);
        c.RoundedFrame(fx, fy, float(fieldWidth), float(fh), fr, 2, 0xFF8C7030u);
    }
    return c.Take();
}

// A bright star with a glow: sparks and fuses.
plat::Image Spark(const PictureParams& p) {
    const int size = p.Whole("size", 64, 8, 512);
    const float h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    c.Glow(h, h, h, WithAlpha(p.Colour("colour", 0xFFFFC040u), 200));
    c.Star(h, h, h * 0.9f, h * 0.3f, 5, 0xFFFFF4C0u);
    return c.Take();
}

// The small signs beside the level's bars: a clock face for the time, a star for the score.
plat::Image Icon(const PictureParams& p) {
    const int size = p.Whole("size", 64, 16, 256);
    const std::string shape = p.Text("shape", "star");
    const float h = float(size) * 0.5f;
    Canvas c{uint32_t(size), uint32_t(size)};
    if (shape == "clock") {
        c.Disc(h, h, h - 1, 0xFF101018u);
        c.Disc(h, h, h * 0.86f, p.Colour("colour", 0xFF38C8E0u));
        c.Disc(h, h, h * 0.72f, 0xFFF4F4FFu);
        // The hands: ten past ten, as clocks are shown.
        const float w = std::max(1.5f, h * 0.09f);
        auto hand = [&](float angle, float length) {
            const float dx = std::sin(angle), dy = -std::cos(angle);
            c.Polygon({{h - dy * w, h + dx * w},
                       {h + dx * length - dy * w * 0.5f, h + dy * length + dx * w * 0.5f},
                       {h + dx * length + dy * w * 0.5f, h + dy * length - dx * w * 0.5f},
                       {h + dy * w, h - dx * w}},
                      0xFF101018u);
        };
        hand(-1.05f, h * 0.42f);
        hand(0.52f, h * 0.6f);
        c.Disc(h, h, w * 1.2f, 0xFFE8283Cu);
    } else if (shape == "star") {
        c.Glow(h, h, h, WithAlpha(p.Colour("colour", 0xFFFFC040u), 140));
        c.Star(h, h + 1, h * 0.95f, h * 0.42f, 5, 0xFF4A1E00u);
        c.Star(h, h, h * 0.85f, h * 0.36f, 5, p.Colour("colour", 0xFFFFD45Au));
    } else {
        throw ContentError("picture parameter \"shape\" is clock or star");
    }
    return c.Take();
}

using Painter = std::function<plat::Image(const PictureParams&)>;

const std::map<std::string, Painter>& Pictures() {
    static const std::map<std::string, Painter> table = [] {
        std::map<std::string, Painter> t = {
            {"bar", Bar},         {"button", Button}, {"check", CheckBox}, {"cursor", Cursor},
            {"field", Field},     {"loading", Loading}, {"logo", Logo},   {"menu", MenuBackground},
            {"panel", Panel},     {"spark", Spark},     {"icon", Icon},
        };
        for (const auto& [name, draw] : BallPictures())
            t.emplace(name, draw);
        return t;
    }();
    return table;
}

} // namespace

const plat::JsonValue* PictureParams::Find(const std::string& key) const {
    return m_members ? m_members->Find(key) : nullptr;
}

double PictureParams::Number(const std::string& key, double fallback) const {
    const plat::JsonValue* v = Find(key);
    if (!v)
        return fallback;
    if (!v->IsNumber())
        throw ContentError("picture parameter \"" + key + "\" must be a number");
    return std::strtod(v->Dump().c_str(), nullptr);
}

int PictureParams::Whole(const std::string& key, int fallback, int low, int high) const {
    const double v = Number(key, fallback);
    if (!(v >= low && v <= high) || v != std::floor(v))
        throw ContentError("picture parameter \"" + key + "\" must be a whole number " +
                           std::to_string(low) + ".." + std::to_string(high));
    return int(v);
}

std::string PictureParams::Text(const std::string& key, const std::string& fallback) const {
    const plat::JsonValue* v = Find(key);
    if (!v)
        return fallback;
    if (!v->IsString())
        throw ContentError("picture parameter \"" + key + "\" must be a text");
    return v->String();
}

uint32_t PictureParams::Colour(const std::string& key, uint32_t fallback) const {
    const std::string text = Text(key, "");
    return text.empty() ? fallback : ParseColour(text, "picture parameter \"" + key + "\"");
}

uint32_t PictureParams::ParseColour(const std::string& text, const std::string& what) {
    const bool hex = (text.size() == 7 || text.size() == 9) && text[0] == '#' &&
                     text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!hex)
        throw ContentError(what + " must be #RRGGBB or #AARRGGBB");
    const uint32_t v = uint32_t(std::strtoul(text.c_str() + 1, nullptr, 16));
    return text.size() == 7 ? 0xFF000000u | v : v;
}

plat::Image DrawPicture(const std::string& name, const PictureParams& params) {
    const auto it = Pictures().find(name);
    if (it == Pictures().end())
        throw ContentError("no picture is called \"" + name + "\"");
    return it->second(params);
}

plat::Image DrawProgramIcon(int size) {
    if (size < 8 || size > 512)
        throw ContentError("an icon is 8..512 pixels, not " + std::to_string(size));
    // The colour of the ball the window shows as its icon, so the menu and the window agree.
    constexpr uint32_t kIconOrange = 0xFFFA9628u;
    Canvas c{uint32_t(size), uint32_t(size)};
    c.Ball(float(size) * 0.5f, float(size) * 0.5f, float(size) * 0.5f - 1.0f, kIconOrange);
    return c.Take();
}

std::vector<std::string> PictureNames() {
    std::vector<std::string> names;
    for (const auto& [name, painter] : Pictures())
        names.push_back(name);
    return names;
}

} // namespace content
