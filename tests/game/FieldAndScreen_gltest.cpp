// The real game as a newcomer meets it on a display: full screen on an X server without a window
// manager shows the whole picture letterboxed and takes clicks; the field's golden rim stands
// where the walls stop the balls; and the tutorial of the first level leads on to the level
// itself. Each test drives the program with xdotool and reads the screen back with xwd.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/FormLayout.h"
#include "tests/game/support/GameRun.h"
#include "tests/game/support/ScreenDump.h"
#include "tests/game/support/TestSupport.h"

namespace {

constexpr int kPictureW = 800, kPictureH = 600;

// The rim's gold, also where the light around a held ball falls on it.
bool IsGold(uint32_t p) {
    const int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    return r >= 150 && g >= 100 && r - b >= 50;
}
bool IsBallBlue(uint32_t p) {
    const int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    return b >= 140 && b - r >= 80 && b - g >= 50;
}

// A picture of the game: 800 x 600 pixels cut out of a screen dump.
struct Picture {
    std::vector<uint32_t> pixels;
    bool Empty() const { return pixels.empty(); }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * kPictureW + size_t(x)]; }
};
Picture CutPicture(const std::string& dump, uint32_t x, uint32_t y) {
    return Picture{XwdPixels(dump, x, y, kPictureW, kPictureH)};
}

struct Box {
    int left = kPictureW, top = kPictureH, right = -1, bottom = -1; // inclusive
    bool Empty() const { return right < left; }
};
// Where the pixels of a blue ball lie inside the rectangle.
Box BlueBall(const Picture& p, int x0, int y0, int x1, int y1) {
    Box b;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (IsBallBlue(p.At(x, y))) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// The inner faces of the physics walls in picture pixels (game units have their origin at the
// picture's centre, y up: x = -240 and 240, y = 150 and -273).
constexpr int kWallLeft = 160, kWallRight = 640, kWallTop = 150, kWallBottom = 573;
// How far the drawn ball may stand from the rim (its shaded edge is not counted as blue).
constexpr int kTouch = 5;

enum class Side { Left, Right, Top, Bottom };
// Whether the ball touches the wall on that side and the rim is drawn right beyond it: the gap
// between the ball's edge and the wall's face is at most kTouch, and the pixels just beyond the
// face, level with the ball's middle, are gold.
std::string TouchesRim(const Picture& p, const Box& ball, Side side) {
    const int cx = (ball.left + ball.right) / 2, cy = (ball.top + ball.bottom) / 2;
    int gap = 0, rimX = cx, rimY = cy;
    const char* name = "";
    switch (side) {
    case Side::Left:
        gap = ball.left - kWallLeft, rimX = kWallLeft - 3, name = "left";
        break;
    case Side::Right:
        gap = kWallRight - 1 - ball.right, rimX = kWallRight + 2, name = "right";
        break;
    case Side::Top:
        gap = ball.top - kWallTop, rimY = kWallTop - 3, name = "top";
        break;
    case Side::Bottom:
        gap = kWallBottom - 1 - ball.bottom, rimY = kWallBottom + 2, name = "bottom";
        break;
    }
    if (gap < -1 || gap > kTouch)
        return std::string("the ball stands ") + std::to_string(gap) + " pixels from the " +
               name + " wall";
    if (!IsGold(p.At(rimX, rimY)))
        return std::string("no golden rim beyond the ") + name + " wall (pixel " +
               std::to_string(p.At(rimX, rimY)) + ")";
    return "";
}

// Full screen on a bare X server (no window manager) of another shape than the picture: the
// picture fills the screen's height, black bars stand at its sides, nothing of it is cut off,
// and the mouse is mapped to it: a click on the name editor's OK button adds the player.
TEST(FullScreen, WithoutAWindowManagerShowsTheWholePictureAndTakesClicks) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    e2e::FormLayout layout;
    std::string error;
    ASSERT_TRUE(layout.Load(VELMORIN_DEMO_DESCRIPTION, error)) << error;
    const std::optional<e2e::Point> ok = layout.Button("EditName.frm", "ClickOkEditName");
    ASSERT_TRUE(ok) << "the name editor has no OK button";
    // 1280 x 720: the picture is shown 960 x 720 (scale 1.2) from x = 160.
    constexpr int kScreenW = 1280, kScreenH = 720, kBarW = 160;
    auto screen = [&](e2e::Point p) {
        return std::to_string(kBarW + p.x * 6 / 5) + " " + std::to_string(p.y * 6 / 5);
    };
    TempDir dir;
    const std::string log = dir / "Exception.log";
    const std::string click = "xdotool mousemove 640 360 mousedown 1; sleep 0.2; xdotool mouseup 1\n";
    const std::string inner =
        GameRunEnv(dir.Path()) + Quote(VELMORIN_GAME) + " & pid=$!\n" +
        "for i in $(seq 20); do\n  grep -q 'Build Level:testLoading.lvl' " + Quote(log) +
        " 2>/dev/null && break\n  sleep 0.5\n  " + click + "done\n" +
        "for i in $(seq 20); do\n  grep -q 'Build Level:testInterface.lvl' " + Quote(log) +
        " && break\n  sleep 0.5\n  " + click + "done\n" +
        WaitForLogLine(log, "Shown Level:testInterface.lvl") +
        "sleep 1.5\n"
        "xwd -root -silent > " + Quote(dir / "menu.xwd") + "\n"
        "xdotool type --delay 120 Ada\n"
        "sleep 0.5\n"
        "xdotool mousemove " + screen(*ok) + "\n"
        "sleep 0.5\n"
        "xdotool mousedown 1; sleep 0.2; xdotool mouseup 1\n" +
        WaitForLogLine(log, "INFO: Added new user") +
        "kill -TERM $pid\n"
        "wait $pid\n";
    std::ofstream(dir / "inner.sh") << inner;
    const int code = RunCommand(OnOwnDisplay("-screen 0 " + std::to_string(kScreenW) + "x" +
                                                 std::to_string(kScreenH) + "x24",
                                             dir / "inner.sh") +
                                " >/dev/null 2>&1");
    EXPECT_EQ(code, 0);
    const std::string text = ReadFile(log);
    ASSERT_NE(text.find("INFO: Build Level:testInterface.lvl"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO: Added new user - Ada as 0"), std::string::npos)
        << "the click on OK did nothing\n"
        << text;
    const XwdPicture shot = ReadXwd(ReadFile(dir / "menu.xwd"));
    ASSERT_EQ(shot.width, uint32_t(kScreenW));
    ASSERT_EQ(shot.height, uint32_t(kScreenH));
    auto at = [&](int x, int y) { return shot.pixels[size_t(y) * kScreenW + size_t(x)]; };
    size_t barPixels = 0, litBar = 0;
    for (int y = 0; y < kScreenH; ++y)
        for (int x : {0, kBarW / 2, kBarW - 1, kScreenW - kBarW, kScreenW - 1}) {
            ++barPixels;
            litBar += at(x, y) != 0;
        }
    EXPECT_EQ(litBar, 0u) << "of " << barPixels << " pixels of the side bars";
    // The picture reaches every edge of its place: no black rows or columns inside it, as a
    // picture cut off or drawn too small would leave.
    for (int y : {0, kScreenH / 2, kScreenH - 1}) {
        EXPECT_NE(at(kBarW, y), 0u) << "left edge, row " << y;
        EXPECT_NE(at(kScreenW - kBarW - 1, y), 0u) << "right edge, row " << y;
    }
    for (int x : {kBarW, kScreenW / 2, kScreenW - kBarW - 1}) {
        EXPECT_NE(at(x, 0), 0u) << "top edge, column " << x;
        EXPECT_NE(at(x, kScreenH - 1), 0u) << "bottom edge, column " << x;
    }
    std::set<uint32_t> colours;
    for (int y = 0; y < kScreenH; ++y)
        for (int x = kBarW; x < kScreenW - kBarW; ++x)
            colours.insert(at(x, y));
    EXPECT_GT(colours.size(), 500u) << "the main menu is (nearly) one flat colour";
}

// The first Strategy level in a window: its tutorial ball rests in the bottom left corner against
// the drawn rim; dragged to the right wall it turns the tutorial's page, whose Play! button leads
// to the level itself without the tutorial's page; there the ball, pulled into the top right
// corner, touches the rim on those two sides too.
TEST(Field, ABallAgainstEachWallTouchesTheRimAndTheTutorialLeadsOn) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    e2e::FormLayout layout;
    std::string error;
    ASSERT_TRUE(layout.Load(VELMORIN_DEMO_DESCRIPTION, error)) << error;
    const std::optional<e2e::Point> play = layout.Button("Tutorial2.frm", "StartStage1");
    ASSERT_TRUE(play) << "the tutorial's second page has no button that starts the stage";
    const std::optional<std::array<int, 4>> page = layout.Bounds("Tutorial1.frm");
    ASSERT_TRUE(page);
    TempDir dir;
    ASSERT_TRUE(StoreWindowedSetting(dir.Path()));
    const std::string log = dir / "Exception.log";
    // The picture stands centred on the 1024 x 768 screen.
    constexpr int kX = 112, kY = 84;
    auto screen = [&](int x, int y) {
        return std::to_string(kX + x) + " " + std::to_string(kY + y);
    };
    // The tutorial's ball lies in the bottom left corner, its middle 20 pixels from each wall.
    const std::string corner = screen(kWallLeft + 20, kWallBottom - 20);
    std::string drag = "xdotool mousemove " + corner + " mousedown 1\n";
    for (int x = kWallLeft + 40; x <= kPictureW - 60; x += 40)
        drag += "xdotool mousemove " + screen(x, kWallBottom - 20) + "; sleep 0.05\n";
    std::string toCorner = "xdotool mousemove " + corner + " mousedown 1\n";
    for (int i = 1; i <= 10; ++i)
        toCorner += "xdotool mousemove " +
                    screen(kWallLeft + 20 + (kPictureW - 100 - kWallLeft - 20) * i / 10,
                           kWallBottom - 20 - (kWallBottom - 20 - 100) * i / 10) +
                    "; sleep 0.05\n";
    const std::string inner =
        GameRunEnv(dir.Path()) + Quote(VELMORIN_GAME) + " L:s_Level01.lvl & pid=$!\n" +
        WaitForLogLine(log, "Shown Level:s_Level01.lvl") +
        "sleep 1\n"
        "xdotool mousemove " + screen(400, 300) + " key Return\n"
        "sleep 2\n"
        "xwd -root -silent > " + Quote(dir / "tutorial.xwd") + "\n" + drag +
        WaitForLogLine(log, "Build Level:Tmp.lvl") +
        "xdotool mouseup 1\n"
        "sleep 1\n"
        "xdotool mousemove " + screen(play->x, play->y) + "\n"
        "sleep 0.5\n"
        "xdotool mousedown 1; sleep 0.2; xdotool mouseup 1\n" +
        WaitForLogLine(log, "INFO: Start Stage 1 (Strategy)") +
        "sleep 1\n"
        "xdotool mousemove " + screen(400, 300) + " key Return\n"
        "sleep 2\n"
        "xwd -root -silent > " + Quote(dir / "level.xwd") + "\n" + toCorner +
        "sleep 1.5\n"
        "xwd -root -silent > " + Quote(dir / "corner.xwd") + "\n"
        "xdotool mouseup 1\n"
        "kill -TERM $pid\n"
        "wait $pid\n";
    std::ofstream(dir / "inner.sh") << inner;
    const int code = RunCommand(OnOwnDisplay("-screen 0 1024x768x24", dir / "inner.sh") +
                                " >/dev/null 2>&1");
    EXPECT_EQ(code, 0);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("INFO: Build Level:Tmp.lvl"), std::string::npos)
        << "the drag to the right wall did not turn the page\n"
        << text;
    const size_t stage = text.find("INFO: Start Stage 1 (Strategy)");
    ASSERT_NE(stage, std::string::npos) << "Play! on the second page did nothing\n" << text;
    EXPECT_NE(text.find("INFO: Build Level:s_Level01.lvl", stage), std::string::npos);
    EXPECT_EQ(text.find("INFO: Build Level:Tmp.lvl", text.find("Build Level:Tmp.lvl") + 1),
              std::string::npos)
        << "the page turned a second time";

    const Picture tutorial = CutPicture(ReadFile(dir / "tutorial.xwd"), kX, kY);
    const Picture level = CutPicture(ReadFile(dir / "level.xwd"), kX, kY);
    const Picture corner2 = CutPicture(ReadFile(dir / "corner.xwd"), kX, kY);
    ASSERT_FALSE(tutorial.Empty() || level.Empty() || corner2.Empty())
        << "no 24-bit screen dumps of 1024 x 768";

    // Bottom left, at rest.
    const Box resting = BlueBall(tutorial, kWallLeft, kWallBottom - 120, kWallLeft + 120, kWallBottom);
    ASSERT_FALSE(resting.Empty()) << "no blue ball in the bottom left corner";
    EXPECT_EQ(TouchesRim(tutorial, resting, Side::Left), "");
    EXPECT_EQ(TouchesRim(tutorial, resting, Side::Bottom), "");
    // Top right, held against both walls.
    const Box held = BlueBall(corner2, kWallRight - 120, kWallTop, kWallRight, kWallTop + 120);
    ASSERT_FALSE(held.Empty()) << "no blue ball in the top right corner";
    EXPECT_EQ(TouchesRim(corner2, held, Side::Right), "");
    EXPECT_EQ(TouchesRim(corner2, held, Side::Top), "");

    // The tutorial's page stood at the top during the tutorial and is gone in the level after it.
    const auto& b = *page;
    size_t changed = 0, all = 0;
    for (int y = b[1] + 4; y < b[1] + b[3] - 4; ++y)
        for (int x = b[0] + 4; x < b[0] + b[2] - 4; ++x, ++all)
            changed += tutorial.At(x, y) != level.At(x, y);
    EXPECT_GT(changed, all / 2) << "the tutorial's page shows again in the level after it";
}

} // namespace
