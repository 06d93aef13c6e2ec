// The real program on a display: it opens its window, refuses a second copy while it runs, and
// ends its session cleanly when the window is closed (SDL turns SIGTERM into the same quit event
// as the window's close button).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/game/support/StartupPack.h"
#include "tests/game/support/TestSupport.h"

#include <filesystem>

namespace {

TEST(GameSmoke, OpensItsWindowRefusesASecondCopyAndClosesCleanly) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    const std::string env = "VELMORIN_DATA_DIR=" + Quote(dir.Path()) +
                            " XDG_RUNTIME_DIR=" + Quote(dir.Path()) + " VELMORIN_NO_DIALOGS=1 ";
    // The game runs from a copy beside a small pack, as it runs beside its pack.
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file(VELMORIN_GAME, dir / "bin/velmorin");
    WriteStartupPack(dir / "bin");
    const std::string game = Quote(dir / "bin/velmorin");
    const std::string script =
        env + game +
        " & pid=$!\n"
        "for i in $(seq 200); do\n"
        "  xwininfo -root -tree | grep -q '\"velmorin\": (\"velmorin\" \"velmorin\")  800x600' "
        "&& break\n"
        "  sleep 0.05\n"
        "done\n"
        "xwininfo -root -tree | grep -c '\"velmorin\"' > " +
        Quote(dir / "windows") + "\n" + env + game + "; echo $? > " + Quote(dir / "second") +
        "\n"
        "kill -TERM $pid\n"
        "for i in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done\n"
        "if kill -0 $pid 2>/dev/null; then kill -KILL $pid; exit 99; fi\n"
        "wait $pid\n";
    std::ofstream(dir / "run.sh") << script;
    const int code = RunCommand("sh " + Quote(dir / "run.sh"));
    EXPECT_EQ(code, 0) << "the game's exit code (99: it did not end when closed)";
    EXPECT_EQ(ReadFile(dir / "windows"), "1\n");
    EXPECT_EQ(ReadFile(dir / "second"), "0\n");
    const std::string log = ReadFile(dir / "Exception.log");
    EXPECT_EQ(Count(log, "BEGIN DEMO SESSION"), 1u) << log;
    EXPECT_EQ(Count(log, "END SESSION"), 1u) << log;
    EXPECT_LT(log.find("BEGIN DEMO SESSION"), log.find("END SESSION"));
}

} // namespace
