#include "platform/input/PolledInput.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

TEST(PressQueue, EveryPressReachesTheReaderAsItsOwnEdgeInTheOrderItHappened) {
    // Each step: the keys pressed since the previous read, the keys held at the read, and the
    // keys the read must show down.
    struct Step {
        std::vector<int> pressed, held, shown;
    };
    constexpr int P = 0x19, L = 0x26, A = 0x1E, N = 0x31, Shift = 0x2A;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a held key reads down until released", {{{A}, {A}, {A}}, {{}, {A}, {A}}, {{}, {}, {}}}},
        {"a press and release between two reads still reads down once",
         {{{A}, {}, {A}}, {{}, {}, {}}}},
        {"two quick presses of one key read as two presses",
         {{{N, N}, {}, {N}}, {{}, {}, {}}, {{}, {}, {N}}, {{}, {}, {}}}},
        {"letters typed within one frame come one per read in typing order",
         {{{P, L, A}, {}, {P}}, {{}, {}, {L}}, {{}, {}, {A}}, {{}, {}, {}}}},
        {"a key held while waiting its turn is not down before it",
         {{{L, A}, {L, A}, {L}}, {{}, {L, A}, {L, A}}}},
        {"a held modifier stays down while the letters after it arrive",
         {{{Shift, P}, {Shift}, {Shift}}, {{}, {Shift}, {Shift, P}}, {{}, {}, {}}}},
        {"a release and press again while shown down gives an up first",
         {{{A}, {A}, {A}}, {{A}, {A}, {}}, {{}, {A}, {A}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PressQueue queue;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            for (int k : c.steps[i].pressed)
                queue.Press(k);
            std::array<uint8_t, PressQueue::kKeys> state{};
            for (int k : c.steps[i].held)
                state[k] = 0x80;
            queue.Read(state);
            std::vector<int> shown;
            for (int k = 0; k < PressQueue::kKeys; ++k)
                if (state[k])
                    shown.push_back(k);
            std::vector<int> expected = c.steps[i].shown;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(shown, expected);
        }
    }
    // A storm of presses is bounded, and keys outside the table are ignored.
    PressQueue storm;
    storm.Press(-1);
    storm.Press(PressQueue::kKeys);
    for (int p = 0; p < 1000; ++p)
        storm.Press(7);
    int downs = 0;
    for (int read = 0; read < 200; ++read) {
        std::array<uint8_t, PressQueue::kKeys> state{};
        storm.Read(state);
        downs += state[7] != 0;
    }
    EXPECT_LE(downs, 32);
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
