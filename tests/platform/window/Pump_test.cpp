/*
 * Two tests cover the way from SDL events to the messages one frame handles. The first feeds fixed
 * message lists to FrameBatch, asking EndsBefore ahead of each Take and calling End at each split,
 * and compares the batch sizes. The second pushes events into SDL's own queue and reads them back
 * through the pump until it runs dry, answering WM_DESTROY with a posted quit.
 */
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/Messages.h"

namespace plat {
namespace {

TEST(FrameBatch, EachFrameTakesOneKeyPressAndSeesEveryClickHeld) {
    // Each case: the waiting messages, and the sizes of the batches they are taken in.
    const WinMessage down{WM_KEYDOWN, 'A', 0, 0}, down2{WM_KEYDOWN, 'N', 0, 0};
    const WinMessage up{WM_KEYUP, 'A', 0, 0}, chr{WM_CHAR, 'a', 0, 0};
    const WinMessage move{WM_MOUSEMOVE, 0, 0, 0}, press{WM_LBUTTONDOWN, 0, 0, 0};
    const WinMessage release{WM_LBUTTONUP, 0, 0, 0}, rpress{WM_RBUTTONDOWN, 0, 0, 0};
    const WinMessage rrelease{WM_RBUTTONUP, 0, 0, 0}, wheel{WM_MOUSEWHEEL, 0, 0, 0};
    const struct {
        const char* name;
        std::vector<WinMessage> waiting;
        std::vector<size_t> batches;
    } cases[] = {
        {"a key's press, its text and its release go together", {down, chr, up, move}, {4}},
        {"a second press waits for the next frame", {down, chr, up, down2, chr, down}, {3, 2, 1}},
        {"a quick click: its press, the move, the release where it happened, the move after it",
         {press, move, release, move}, {1, 1, 1, 1}},
        {"a press waits for a frame after the move that brought the pointer",
         {move, move, press, release}, {2, 1, 1}},
        {"a double click's second press waits for a frame that sees the first release",
         {release, press, release}, {1, 1, 1}},
        {"another button's press or release splits the batch too", {press, rrelease, rpress},
         {1, 1, 1}},
        {"keys do not wait for moves; a release does", {move, down, release, up}, {2, 2}},
        {"keys after a release go with it", {release, down, up, chr}, {4}},
        {"each button's own release waits", {press, rpress, rrelease, release}, {1, 1, 1, 1}},
        {"the wheel after a release waits too", {release, wheel, move}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameBatch batch;
        std::vector<size_t> sizes;
        size_t at = 0, size = 0;
        while (at < c.waiting.size()) {
            // The message that ends a batch is not consumed: `at` stays put and the same message
            // is asked about again after End(). In the second case this records 3 at 'N' and 2 at
            // the last 'A'; the 1 left over is pushed after the loop.
            if (batch.EndsBefore(c.waiting[at])) {
                ASSERT_GT(size, 0u) << "an empty batch would never end";
                sizes.push_back(size);
                size = 0;
                batch.End();
                continue;
            }
            batch.Take(c.waiting[at++]);
            ++size;
        }
        sizes.push_back(size);
        EXPECT_EQ(sizes, c.batches);
    }
}

// The real SDL queue: events pushed in order come out as messages in order, and a quit posted
// while handling them comes after them.
TEST(SdlMessagePump, TranslatesTheQueueInOrder) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    {
        auto pump = CreateSdlMessagePump();
        WinMessage m;
        // Drains whatever is already queued, so that `seen` starts with the test's own events.
        while (pump->PeekMessage(m)) {
        }
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_A;
        e.key.keysym.mod = KMOD_LSHIFT;
        SDL_PushEvent(&e);
        // SDL_PushEvent copies the event, and SDL_Event is a union: clearing it keeps the key's
        // fields out of the motion event.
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
                // Pushed events do not change SDL's own keyboard state, so the shift has to come
                // from the event's mod field.
                EXPECT_EQ(pump->GetKeyState(), kModShift);
            }
            if (m.message == WM_MOUSEMOVE) {
                // x = -4, left of the window, is expected as 0; y = 17 passes unchanged.
                EXPECT_EQ(m.lParam, MakeLParam(0, 17));
            }
            if (m.message == WM_DESTROY)
                pump->PostQuitMessage(0);
        }
        // The single SDL_QUIT accounts for both WM_CLOSE and WM_DESTROY; WM_QUIT follows from the
        // post made in the loop.
        EXPECT_EQ(seen,
                  (std::vector<uint32_t>{WM_KEYDOWN, WM_MOUSEMOVE, WM_CLOSE, WM_DESTROY, WM_QUIT}));
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
} // namespace plat
