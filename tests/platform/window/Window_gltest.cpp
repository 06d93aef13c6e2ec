// The SDL window on a display.
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace
} // namespace plat
