#include "platform/input/PolledInput.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

namespace plat {
namespace {

// The wheel has no polled state in SDL: the device counts notches as events pass and hands them
// out once.
TEST(SdlPolledInput, WheelNotchesAreCountedUntilRead) {
    auto input = CreateSdlPolledInput();
    ASSERT_EQ(input->Init(), InputInitResult::Ok);
    ASSERT_TRUE(input->CreateMouse());
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    SDL_PushEvent(&e);
    e.wheel.y = -1;
    SDL_PushEvent(&e);
    e.wheel.y = 1;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&e);
    MouseReading r;
    ASSERT_TRUE(input->ReadMouse(r));
    EXPECT_EQ(r.dz, 0); // 240 - 120 - 120
    e.wheel.y = 3;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
    ASSERT_TRUE(input->ReadMouse(r));
    EXPECT_EQ(r.dz, 360);
    ASSERT_TRUE(input->ReadMouse(r));
    EXPECT_EQ(r.dz, 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST(ScriptedPolledInput, ScriptedReadsThenNothing) {
    ScriptedPolledInput input;
    input.Script(ScriptedPolledInput::Mouse{3, -4, 120, {1, 9}, false});
    input.Script(ScriptedPolledInput::Keyboard{{0x1C}, false});
    MouseReading m;
    KeyboardReading k{};
    ASSERT_TRUE(input.ReadMouse(m));
    EXPECT_EQ(m.dx, 3);
    EXPECT_EQ(m.dy, -4);
    EXPECT_EQ(m.buttons[1], 0x80);
    ASSERT_TRUE(input.ReadKeyboard(k));
    EXPECT_EQ(k[0x1C], 0x80);
    ASSERT_TRUE(input.ReadMouse(m));
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.buttons[1], 0);
    ASSERT_TRUE(input.ReadKeyboard(k));
    EXPECT_EQ(k[0x1C], 0);
}

} // namespace
} // namespace plat
