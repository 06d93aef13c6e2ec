#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "platform/window/Messages.h"

namespace plat {
namespace {

// The real SDL queue: events pushed in order come out as messages in order, and a quit posted
// while handling them comes after them.
TEST(SdlMessagePump, TranslatesTheQueueInOrder) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    {
        auto pump = CreateSdlMessagePump();
        WinMessage m;
        while (pump->PeekMessage(m)) {
        }
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_A;
        e.key.keysym.mod = KMOD_LSHIFT;
        SDL_PushEvent(&e);
        e = SDL_Event{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = -4;
        e.motion.y = 17;
        SDL_PushEvent(&e);
        e = SDL_Event{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);

        std::vector<uint32_t> seen;
        while (pump->PeekMessage(m)) {
            seen.push_back(m.message);
            if (m.message == WM_KEYDOWN) {
                EXPECT_EQ(m.wParam, 0x41u);
                EXPECT_EQ(pump->GetKeyState(), kModShift);
            }
            if (m.message == WM_MOUSEMOVE) {
                EXPECT_EQ(m.lParam, MakeLParam(0, 17));
            }
            if (m.message == WM_DESTROY)
                pump->PostQuitMessage(0);
        }
        EXPECT_EQ(seen,
                  (std::vector<uint32_t>{WM_KEYDOWN, WM_MOUSEMOVE, WM_CLOSE, WM_DESTROY, WM_QUIT}));
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
} // namespace plat
