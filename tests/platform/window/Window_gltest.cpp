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

} // namespace
} // namespace plat
