// The crash report's question on a real display: the program's report run shows its box (found
// by its title among the display's windows), and only a Yes starts the bug-report sender. The
// project's Xvfb has none of the fonts SDL's own box draws with, so this is the GTK box there.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/game/support/TestSupport.h"

namespace {

struct AnswerCase {
    const char* key;
    bool sent;
};

TEST(CrashDialog, AppearsAndOnlyYesStartsTheReportSender) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    for (const AnswerCase c : {AnswerCase{"Return", true}, AnswerCase{"Escape", false}}) {
        SCOPED_TRACE(c.key);
        TempDir dir;
        // The sender and the toolkit's module (the box) are looked for beside the program.
        const std::string game = dir / "velmorin";
        const std::string sent = dir / "sent";
        const std::string script =
            // The box may belong to a process the toolkit forked, which a killed program leaves
            // behind holding the test's output open: whatever runs the copy goes at the end.
            "game=" + Quote(game) + "\ntrap 'pkill -KILL -f \"$game\" 2>/dev/null' EXIT\n"
            "cp " + Quote(VELMORIN_GAME) + " " + Quote(game) + "\ncp " + Quote(VELMORIN_GTK_MODULE) +
            " " + Quote(dir.Path()) +
            "\n"
            "printf '#!/bin/sh\\necho started > %s\\n' " +
            Quote(Quote(sent)) + " > " + Quote(dir / "crashpost") + "\nchmod +x " +
            Quote(dir / "crashpost") +
            "\n"
            "VELMORIN_DATA_DIR=" +
            Quote(dir.Path()) + " XDG_RUNTIME_DIR=" + Quote(dir.Path()) +
            " VELMORIN_CRASH_REPORT='Access violation' " + Quote(game) + " 2>" +
            Quote(dir / "stderr") +
            " & pid=$!\n"
            "win=\n"
            "for i in $(seq 200); do\n"
            // By its title among the display's windows: the box may belong to a process the
            // toolkit forked for it, and a typed title is not matched by every search tool.
            "  win=$(xwininfo -root -tree | grep '\"Application error\"' | awk '{print $1}' | head -n 1)\n"
            "  [ -n \"$win\" ] && break\n"
            "  sleep 0.05\n"
            "done\n"
            "if [ -z \"$win\" ]; then kill -KILL $pid; exit 98; fi\n"
            "xwininfo -root -tree | grep -c '\"Application error\"' > " +
            Quote(dir / "listed") +
            "\n"
            "sleep 0.3\n"
            // A box shown before it takes keys, or a focus change a loaded display has not made
            // yet, drops the key: it is sent again, a few times, while the program runs.
            "for try in 1 2 3 4 5; do\n"
            // Without a window manager a focus change may never be confirmed: bounded.
            "  timeout 5 xdotool windowfocus --sync $win || xdotool windowfocus $win\n"
            "  xdotool key " +
            c.key +
            "\n"
            "  for i in $(seq 60); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done\n"
            "  kill -0 $pid 2>/dev/null || break\n"
            "done\n"
            "if kill -0 $pid 2>/dev/null; then kill -KILL $pid; exit 99; fi\n"
            "wait $pid\n";
        std::ofstream(dir / "run.sh") << script;
        // Every wait of the script is bounded; the outer bound only keeps a stuck X tool from
        // holding the test run.
        const int code = RunCommand("timeout 60 sh " + Quote(dir / "run.sh"));
        // 98: no box appeared; 99: the box did not answer the key.
        EXPECT_EQ(code, 3) << "the report run's exit code\n" << ReadFile(dir / "stderr");
        EXPECT_EQ(ReadFile(dir / "listed"), "1\n");
        // The question did not fall back to the terminal.
        EXPECT_EQ(ReadFile(dir / "stderr").find("Application error:"), std::string::npos);
        const std::string started =
            WaitForText(sent, [&](const std::string& t) { return !c.sent || !t.empty(); }, 5);
        EXPECT_EQ(started, c.sent ? "started\n" : "");
    }
}

} // namespace
