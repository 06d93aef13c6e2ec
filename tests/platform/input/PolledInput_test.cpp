#include "platform/input/PolledInput.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <vector>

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

TEST(PressLatch, EveryPressReachesTheReaderAsItsOwnEdge) {
    // Each case: the presses made before each read and whether the key is held at that read,
    // and what the reads must show.
    struct Step {
        int presses;
        bool held;
        bool shown;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a held key reads down until released",
         {{1, true, true}, {0, true, true}, {0, false, false}}},
        {"a press and release between two reads still reads down once",
         {{1, false, true}, {0, false, false}}},
        {"two quick presses of one key read as two presses",
         {{2, false, true}, {0, false, false}, {0, false, true}, {0, false, false}}},
        {"a release and press again while shown down gives an up first",
         {{1, true, true}, {1, true, false}, {0, true, true}, {0, false, false}}},
        {"an auto-repeat storm is bounded",
         {{200, false, true}, {0, false, false}, {0, false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PressLatch latch;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            for (int p = 0; p < c.steps[i].presses; ++p)
                latch.Press(0x31);
            EXPECT_EQ(latch.Read(0x31, c.steps[i].held), c.steps[i].shown);
            EXPECT_FALSE(latch.Read(0x32, false)); // other keys are untouched
        }
    }
    PressLatch bounded;
    for (int p = 0; p < 200; ++p)
        bounded.Press(7);
    int downs = 0;
    for (int read = 0; read < 100; ++read)
        downs += bounded.Read(7, false);
    EXPECT_LT(downs, 20);
    bounded.Press(-1);
    bounded.Press(PressLatch::kKeys);
    EXPECT_TRUE(bounded.Read(PressLatch::kKeys, true));
}

TEST(SdlPolledInput, AClickAndTwoLettersBetweenTwoReadsAreNotLost) {
    auto input = CreateSdlPolledInput();
    ASSERT_EQ(input->Init(), InputInitResult::Ok);
    ASSERT_TRUE(input->CreateMouse());
    ASSERT_TRUE(input->CreateKeyboard());
    SDL_Event e{};
    auto key = [&](Uint32 type, SDL_Scancode sc) {
        e = SDL_Event{};
        e.type = type;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
    };
    key(SDL_KEYDOWN, SDL_SCANCODE_N);
    key(SDL_KEYUP, SDL_SCANCODE_N);
    key(SDL_KEYDOWN, SDL_SCANCODE_N);
    key(SDL_KEYUP, SDL_SCANCODE_N);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);

    constexpr int kDikN = 0x31;
    std::vector<bool> keyReads;
    KeyboardReading k;
    for (int read = 0; read < 5; ++read) {
        ASSERT_TRUE(input->ReadKeyboard(k));
        keyReads.push_back(k[kDikN] != 0);
    }
    EXPECT_EQ(keyReads, (std::vector<bool>{true, false, true, false, false}));
    MouseReading m;
    ASSERT_TRUE(input->ReadMouse(m));
    EXPECT_EQ(m.buttons[0], 0x80);
    ASSERT_TRUE(input->ReadMouse(m));
    EXPECT_EQ(m.buttons[0], 0);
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
