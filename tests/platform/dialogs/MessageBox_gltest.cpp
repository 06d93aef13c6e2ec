// A message box on a display answers the keys a player reaches for: Escape and Enter close it as
// a click on its OK does. Each key is tried on an X server of its own without a window manager:
// this test program, run again as the box's owner, shows the box; once its window is there the
// pointer moves away from it and the key is pressed through the server, as a keyboard would.
#include "platform/dialogs/MessageBox.h"

#include <SDL2/SDL.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace plat {
namespace {

constexpr const char* kBoxCaption = "VELMORIN_TEST_BOX_CAPTION";

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Run again as the box's owner: shows the box (as the game does, after SDL's video is set up).
TEST(SdlDialogsOnADisplay, EscapeAndEnterAnswerAMessageBox) {
    if (const char* caption = std::getenv(kBoxCaption)) {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SdlDialogs().MessageBox(caption, "Unable to connect.", MessageIcon::Information);
        SDL_Quit();
        return;
    }
    if (std::system("command -v xdotool >/dev/null && command -v Xvfb >/dev/null") != 0)
        GTEST_SKIP() << "needs xdotool and Xvfb";
    const std::string dir = ::testing::TempDir();
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        const std::string caption = std::string("Velmorin box ") + key;
        const std::string script = dir + "/box-" + key + ".sh";
        std::ofstream(script)
            << "unset VELMORIN_NO_DIALOGS\n"
            << kBoxCaption << "=" << Quote(caption) << " "
            << Quote(::testing::internal::GetArgvs()[0])
            << " --gtest_filter=SdlDialogsOnADisplay.* >/dev/null 2>&1 &\n"
            << "box=$!\n"
            << "for i in $(seq 100); do xdotool search --onlyvisible --name " << Quote(caption)
            << " >/dev/null 2>&1 && break; sleep 0.1; done\n"
            << "xdotool search --onlyvisible --name " << Quote(caption)
            << " >/dev/null 2>&1 || { kill $box; exit 3; }\n"
            << "sleep 0.3\n"
            // The pointer away from the box: without a window manager the keys would follow it.
            << "xdotool mousemove 0 0 key " << key << "\n"
            << "for i in $(seq 50); do kill -0 $box 2>/dev/null || exit 0; sleep 0.1; done\n"
            << "kill $box; exit 4\n";
        const int status = std::system((Quote(VELMORIN_OWN_DISPLAY) +
                                        " '-screen 0 1024x768x24' sh " + Quote(script))
                                           .c_str());
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_NE(code, 3) << "no box appeared";
        EXPECT_EQ(code, 0) << "the box is still up after " << key;
    }
}

} // namespace
} // namespace plat
