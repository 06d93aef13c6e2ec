// The SDL window on a display.
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace plat {
namespace {

// Going back to a window leaves no topmost state behind (full screen may have set it).
TEST(WindowOnDisplay, SetWindowedDropsTheTopmostState) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    std::string error;
    auto window = Window::Create(WindowDesc{"topmost test", 800, 600, false}, &error);
    ASSERT_TRUE(window) << error;
    window->SetAlwaysOnTop(true);
    ASSERT_TRUE(window->IsAlwaysOnTop());
    ASSERT_TRUE(window->SetWindowed(800, 600));
    EXPECT_FALSE(window->IsAlwaysOnTop());
}

// A display that cannot be opened is named in the error: a start that met no server, or another
// program's server, must not read like a refused drawing device.
TEST(WindowOnDisplay, ADisplayThatCannotBeOpenedIsNamed) {
    const char* own = std::getenv("DISPLAY");
    if (!own)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const std::string saved = own;
    // No server listens at this number: X display numbers of real servers stay far below it.
    const char* const kNowhere = ":64999";
    setenv("DISPLAY", kNowhere, 1);
    std::string error;
    auto window = Window::Create(WindowDesc{"unreachable", 800, 600, true}, &error);
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_FALSE(window);
    EXPECT_NE(error.find(std::string("the display ") + kNowhere + " cannot be opened"),
              std::string::npos)
        << error;
}

// A display that answers a moment after the first try is used: an X server whose last client has
// just left resets itself and refuses connections for that moment. Here the server is only
// starting (it takes connections after about a second).
TEST(WindowOnDisplay, ADisplayThatAnswersAMomentLaterIsUsed) {
    const char* own = std::getenv("DISPLAY");
    if (!own)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const std::string saved = own;
    const char* const kLater = ":64998";
    const std::string pidFile = ::testing::TempDir() + "later-server.pid";
    ASSERT_EQ(
        std::system(("(exec Xvfb " + std::string(kLater) +
                     " -nolisten tcp -screen 0 640x480x24) >/dev/null 2>&1 & echo $! > " + pidFile)
                        .c_str()),
        0);
    setenv("DISPLAY", kLater, 1);
    std::string error;
    auto window = Window::Create(WindowDesc{"later", 320, 240, true}, &error);
    const bool made = window != nullptr;
    window.reset();
    setenv("DISPLAY", saved.c_str(), 1);
    std::system(("kill $(cat " + pidFile + ") 2>/dev/null; rm -f " + pidFile).c_str());
    EXPECT_TRUE(made) << error;
}

} // namespace
} // namespace plat
