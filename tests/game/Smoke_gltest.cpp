// The real program on a display: it opens its window, refuses a second copy while it runs, and
// ends its session cleanly when the window is closed (SDL turns SIGTERM into the same quit event
// as the window's close button).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "tests/game/support/GameRun.h"
#include "tests/game/support/ScreenDump.h"
#include "tests/game/support/StartupPack.h"
#include "tests/game/support/TestSupport.h"

#include <filesystem>

namespace {

TEST(GameSmoke, OpensItsWindowRefusesASecondCopyAndClosesCleanly) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    const std::string env = GameRunEnv(dir.Path());
    // The game runs from a copy beside a small pack, as it runs beside its pack.
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file(VELMORIN_GAME, dir / "bin/velmorin");
    WriteStartupPack(dir / "bin");
    const std::string game = Quote(dir / "bin/velmorin");
    const std::string script =
        env + game +
        " & pid=$!\n"
        // Full screen (no setting): the window covers the screen, whatever its size.
        "for i in $(seq 200); do\n"
        "  xwininfo -root -tree | grep -q '\"velmorin\": (\"velmorin\" \"velmorin\")  [0-9]' "
        "&& break\n"
        "  sleep 0.05\n"
        "done\n"
        // GTK and libcurl come only with a dialog or an online feature, not with the start.
        "grep -c -E 'libgtk-3|libcurl' /proc/$pid/maps > " + Quote(dir / "toolkits") + "\n"
        "xwininfo -root -tree | grep -c '\"velmorin\": (\"velmorin\" \"velmorin\")' > " +
        Quote(dir / "windows") + "\nid=$(xwininfo -root -tree | grep '\"velmorin\": (\"velmorin\" \"velmorin\")  [0-9]' | "
        "awk '{ print $1 }')\nxprop -id \"$id\" _NET_WM_ICON | head -n 1 > " +
        Quote(dir / "icon") + "\n" + env + game + "; echo $? > " + Quote(dir / "second") +
        "\n"
        "kill -TERM $pid\n"
        "for i in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done\n"
        "if kill -0 $pid 2>/dev/null; then kill -KILL $pid; exit 99; fi\n"
        "wait $pid\n";
    std::ofstream(dir / "run.sh") << script;
    const int code = RunCommand("timeout 60 sh " + Quote(dir / "run.sh"));
    EXPECT_EQ(code, 0) << "the game's exit code (99: it did not end when closed)";
    EXPECT_EQ(ReadFile(dir / "windows"), "1\n");
    EXPECT_EQ(ReadFile(dir / "toolkits"), "0\n");
    EXPECT_EQ(ReadFile(dir / "second"), "0\n");
    EXPECT_NE(ReadFile(dir / "icon").find("Icon (32 x 32)"), std::string::npos)
        << ReadFile(dir / "icon");
    const std::string log = ReadFile(dir / "Exception.log");
    EXPECT_EQ(Count(log, "BEGIN DEMO SESSION"), 1u) << log;
    EXPECT_EQ(Count(log, "END SESSION"), 1u) << log;
    EXPECT_LT(log.find("BEGIN DEMO SESSION"), log.find("END SESSION"));
}

// A windowed start puts the pointer at the centre of the whole screen, wherever the panels are.
// The panel is declared on a display of the test's own, as the shared one must stay as it is.
TEST(GameSmoke, WindowedStartPutsThePointerAtTheScreensCentre) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    ASSERT_TRUE(StoreWindowedSetting(dir.Path()));
    const std::string env = GameRunEnv(dir.Path());
    // A 100-row panel at the top of a 1024 x 768 screen.
    const std::string inner =
        "xprop -root -f _NET_WORKAREA 32cccc -set _NET_WORKAREA '0, 100, 1024, 668'\n"
        "xdotool mousemove 0 0\n" +
        env +
        Quote(VELMORIN_GAME) +
        " & pid=$!\n"
        "for i in $(seq 200); do\n"
        "  xdotool getmouselocation --shell | head -n 2 | tr '\\n' ' ' > " +
        Quote(dir / "pointer") +
        "\n"
        "  grep -q 'X=512 Y=384' " +
        Quote(dir / "pointer") +
        " && break\n"
        "  sleep 0.05\n"
        "done\n"
        "kill -TERM $pid\n"
        "wait $pid\n";
    std::ofstream(dir / "inner.sh") << inner;
    // The server keeps the panel after xprop disconnects: it does not reset.
    const int code = RunCommand(OnOwnDisplay("-screen 0 1024x768x24", dir / "inner.sh") +
                                " >/dev/null 2>&1");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(dir / "pointer"), "X=512 Y=384 ");
}

// The real game on its demo content: two clicks lead from the logo through the loading screen
// to the main menu, which is a picture, not one flat colour.
TEST(GameSmoke, TwoClicksLeadFromTheLogoToAMainMenuThatIsAPicture) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    // In a window of its own size, so the picture stands at a known place.
    ASSERT_TRUE(StoreWindowedSetting(dir.Path()));
    const std::string env = GameRunEnv(dir.Path());
    const std::string click = "xdotool mousemove 512 384 mousedown 1; sleep 0.2; xdotool mouseup 1\n";
    const std::string inner =
        env + Quote(VELMORIN_GAME) +
        " & pid=$!\n"
        "for i in $(seq 200); do\n"
        "  xwininfo -root -tree | grep -q '\"velmorin\": (\"velmorin\" \"velmorin\")  800x600' "
        "&& break\n"
        "  sleep 0.05\n"
        "done\n"
        "sleep 1\n" +
        // Each screen takes its click once it is built; a slow build (the sanitizer's) only
        // takes longer. Every wait is bounded.
        "for i in $(seq 20); do\n"
        "  grep -q 'Build Level:testLoading.lvl' " + Quote(dir / "Exception.log") +
        " && break\n  " + click + "  sleep 0.5\n"
        "done\n"
        "for i in $(seq 20); do\n"
        "  grep -q 'Build Level:testInterface.lvl' " + Quote(dir / "Exception.log") +
        " && break\n  sleep 0.5\n  " + click +
        "done\n" +
        WaitForLogLine(dir / "Exception.log", "Shown Level:testInterface.lvl") +
        "sleep 1.5\n" +
        "xwd -root -silent > " + Quote(dir / "menu.xwd") + "\n"
        "kill -TERM $pid\n"
        "wait $pid\n";
    std::ofstream(dir / "inner.sh") << inner;
    const int code = RunCommand(OnOwnDisplay("-screen 0 1024x768x24", dir / "inner.sh") +
                                " >/dev/null 2>&1");
    EXPECT_EQ(code, 0);
    const std::string log = ReadFile(dir / "Exception.log");
    EXPECT_NE(log.find("INFO: Build Level:testInterface.lvl"), std::string::npos) << log;
    // The 800 x 600 picture stands centred on the 1024 x 768 screen.
    const std::string dump = ReadFile(dir / "menu.xwd");
    const std::vector<uint32_t> pixels = XwdPixels(dump, 112, 84, 800, 600);
    ASSERT_FALSE(pixels.empty()) << "no 24-bit screen dump of 1024 x 768 (" << dump.size()
                                 << " bytes)";
    std::set<uint32_t> colours(pixels.begin(), pixels.end());
    EXPECT_GT(colours.size(), 500u) << "the main menu is (nearly) one flat colour";
}

} // namespace
