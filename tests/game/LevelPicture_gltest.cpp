// The real game on its demo content under a display: the first Strategy level shows its field
// behind the start form, and once the form is dismissed the field and the coloured balls on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "tests/game/support/GameRun.h"
#include "tests/game/support/ScreenDump.h"
#include "tests/game/support/TestSupport.h"

namespace {

// Pixels a ball shows: bright and strongly coloured. The night-sky field, its white stars, the
// cursor and the forms' dark panels are none of these.
size_t BallPixels(const std::vector<uint32_t>& pixels) {
    size_t n = 0;
    for (uint32_t p : pixels) {
        const int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
        if (hi >= 140 && hi - lo >= 100)
            ++n;
    }
    return n;
}

TEST(LevelPicture, TheFirstLevelShowsItsFieldAndItsBalls) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    // In a window of its own size, so the picture stands at a known place.
    ASSERT_TRUE(StoreWindowedSetting(dir.Path()));
    const std::string env = GameRunEnv(dir.Path());
    const std::string inner =
        env + Quote(VELMORIN_GAME) +
        " L:s_Level01.lvl & pid=$!\n" +
        WaitForLogLine(dir / "Exception.log", "Shown Level:s_Level01.lvl") +
        "sleep 1.5\n"
        "xwd -root -silent > " + Quote(dir / "start.xwd") + "\n"
        // The start form's Enter key begins play.
        "xdotool mousemove 512 384 key Return\n"
        "sleep 2.5\n"
        "xwd -root -silent > " + Quote(dir / "play.xwd") + "\n"
        "kill -TERM $pid\n"
        "wait $pid\n";
    std::ofstream(dir / "inner.sh") << inner;
    const int code = RunCommand(OnOwnDisplay("-screen 0 1024x768x24", dir / "inner.sh") +
                                " >/dev/null 2>&1");
    EXPECT_EQ(code, 0);
    // The 800 x 600 picture stands centred on the 1024 x 768 screen; the golden rim along its
    // edge is left out.
    constexpr uint32_t kLeft = 112 + 12, kTop = 84 + 12, kWidth = 800 - 24, kHeight = 600 - 24;
    const std::vector<uint32_t> start = XwdPixels(ReadFile(dir / "start.xwd"), kLeft, kTop,
                                                  kWidth, kHeight);
    const std::vector<uint32_t> play = XwdPixels(ReadFile(dir / "play.xwd"), kLeft, kTop,
                                                 kWidth, kHeight);
    ASSERT_FALSE(start.empty() || play.empty()) << "no 24-bit screen dumps of 1024 x 768";
    // Above the start form (the top 100 rows) the field shows, not an empty target.
    const std::vector<uint32_t> above(start.begin(), start.begin() + size_t(kWidth) * 100);
    EXPECT_GT(std::set<uint32_t>(above.begin(), above.end()).size(), 100u)
        << "the field does not show behind the start form";
    // In play, around the place the start form stood (window pixels 150..650 x 130..470; with
    // nothing drawn the window would keep the form's picture), the field and the balls show.
    std::vector<uint32_t> around;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t wx = x + 12, wy = y + 12;
            if (wx < 140 || wx >= 660 || wy < 120 || wy >= 480)
                around.push_back(play[size_t(y) * kWidth + x]);
        }
    EXPECT_GT(std::set<uint32_t>(around.begin(), around.end()).size(), 500u)
        << "the field does not show in play";
    // A ball 40 pixels across has well over a hundred bright, coloured pixels; they lie on the
    // floor below the form's place by now.
    EXPECT_GT(BallPixels(around), 600u) << "the balls do not show in play";
}

} // namespace
