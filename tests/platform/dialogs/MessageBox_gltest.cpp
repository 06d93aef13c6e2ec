// A message box on a display answers the keys a player reaches for: Escape and Enter close it as
// a click on its OK does. The box runs in a child process; once its window shows, the test
// presses the key through the X server, as a keyboard would.
#include "platform/dialogs/MessageBox.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace plat {
namespace {

// Runs a shell command and gives its exit status.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SdlDialogsOnADisplay, EscapeAndEnterAnswerAMessageBox) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (Shell("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs xdotool";
    unsetenv("VELMORIN_NO_DIALOGS");
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        const std::string caption = std::string("Velmorin box ") + key;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As in the game, whose window has set up SDL's video.
            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                _exit(2);
            SdlDialogs().MessageBox(caption, "Unable to connect.", MessageIcon::Information);
            _exit(0);
        }
        // Once the box is on the screen the key goes wherever the keyboard is: the box must have
        // taken it (there is no window manager to give it).
        bool shown = false;
        for (int i = 0; i < 100 && !shown; ++i) {
            shown = Shell("xdotool search --onlyvisible --name '" + caption + "' >/dev/null 2>&1") == 0;
            if (!shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(shown) << "no box appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The pointer away from the box: without a window manager the keys would follow it.
        Shell("xdotool mousemove 0 0");
        EXPECT_EQ(Shell(std::string("xdotool key ") + key), 0);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << "the box is still up after " << key;
    }
}

} // namespace
} // namespace plat
