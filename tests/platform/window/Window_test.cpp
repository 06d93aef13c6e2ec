// The window needs a display: without one SDL would fall back to a driver that shows nothing,
// and a game window there would run unseen with no way to close it.
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace plat {
namespace {

struct DriverCase {
    const char* name;
    const char* videoDriver; // $SDL_VIDEODRIVER, null: unset
    bool made;
};

void PrintTo(const DriverCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowWithoutDisplayDeathTest : public ::testing::TestWithParam<DriverCase> {};

TEST_P(WindowWithoutDisplayDeathTest, IsRefusedUnlessAnInvisibleDriverIsAskedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: SDL not yet started
    const DriverCase& c = GetParam();
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (c.videoDriver)
                setenv("SDL_VIDEODRIVER", c.videoDriver, 1);
            else
                unsetenv("SDL_VIDEODRIVER");
            std::string error;
            WindowDesc desc;
            desc.hidden = true;
            const bool made = Window::Create(desc, &error) != nullptr;
            std::_Exit(made == c.made && (made || !error.empty()) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Drivers, WindowWithoutDisplayDeathTest,
                         ::testing::Values(DriverCase{"NoneAsked", nullptr, false},
                                           DriverCase{"OffscreenAsked", "offscreen", true}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace plat
