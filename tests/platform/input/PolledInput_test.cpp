/*
 * Checks that presses, clicks, wheel notches and pointer moves which happen between two polls
 * still show up in the polls that follow. PressQueue and MouseEventQueue are driven directly with
 * tables of steps, while the SDL device tests push made-up events and then read the mouse or
 * keyboard several times. The common pattern is to feed events, read in sequence and compare the
 * whole sequence, because a quick press and release must be spread over successive reads. The SDL
 * tests share the process-wide event queue, so they flush it when they finish. The scripted device
 * at the end replays prepared readings without SDL.
 */
#include "platform/input/PolledInput.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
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
    // One notch is worth 120 in dz, so this event adds 240.
    e.wheel.y = 2;
    SDL_PushEvent(&e);
    e.wheel.y = -1;
    SDL_PushEvent(&e);
    e.wheel.y = 1;
    // A flipped event counts with the opposite sign, so y = 1 adds -120 here instead of +120.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&e);
    MouseReading r;
    ASSERT_TRUE(input->ReadMouse(r));
    EXPECT_EQ(r.dz, 0); // 240 - 120 - 120
    // The event object is reused, so the direction has to be set back as well; left flipped, three
    // notches would read as -360.
    e.wheel.y = 3;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
    ASSERT_TRUE(input->ReadMouse(r));
    EXPECT_EQ(r.dz, 360);
    ASSERT_TRUE(input->ReadMouse(r));
    EXPECT_EQ(r.dz, 0);
    // SDL's queue outlives this device, so whatever is left in it could reach the next test.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST(PressQueue, EveryPressReachesTheReaderAsItsOwnEdgeInTheOrderItHappened) {
    // Each step: the keys pressed since the previous read, the keys held at the read, and the
    // keys the read must show down.
    struct Step {
        std::vector<int> pressed, held, shown;
    };
    // These are indices into the key state. Typing order P, L, A differs from index order P, A, L,
    // so a queue that handed keys out by index would fail the typing case.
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
    // Take two quick presses of N with nothing held: read one shows N, read two must show nothing
    // so that the second press has an edge of its own, read three shows N again and read four is
    // empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Waiting presses carry over from read to read, so the queue lives for all steps of a case
        // and is new for the next one.
        PressQueue queue;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            for (int k : c.steps[i].pressed)
                queue.Press(k);
            // The array goes both ways: it enters Read holding the keys physically down and comes
            // back holding the keys to show. A held key can therefore be cleared while its press
            // still waits.
            std::array<uint8_t, PressQueue::kKeys> state{};
            for (int k : c.steps[i].held)
                state[k] = 0x80;
            queue.Read(state);
            std::vector<int> shown;
            for (int k = 0; k < PressQueue::kKeys; ++k)
                if (state[k])
                    shown.push_back(k);
            std::vector<int> expected = c.steps[i].shown;
            // The keys shown are collected in index order, so the expected list needs the same
            // order; {Shift, P} becomes {P, Shift}.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(shown, expected);
        }
    }
    // A storm of presses is bounded, and keys outside the table are ignored.
    PressQueue storm;
    // -1 and kKeys lie just outside the valid range 0 to kKeys - 1.
    storm.Press(-1);
    storm.Press(PressQueue::kKeys);
    for (int p = 0; p < 1000; ++p)
        storm.Press(7);
    // Each press needs a read that shows it down and one that shows it up, so 200 reads could show
    // about 100 downs from an unbounded queue. A limit of 32 therefore tests the queue's own
    // bound, not the number of reads.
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
    // The event is cleared for each key because SDL_Event is a union and would otherwise keep
    // fields of the previous event. SDL copies a pushed event, so one object can serve them all.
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
    // Only the type changes; the button number set for the press stays in place for the release.
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);

    constexpr int kDikN = 0x31;
    std::vector<bool> keyReads;
    KeyboardReading k;
    // Two presses take four reads, down, up, down, up, and the fifth shows that nothing is left
    // over.
    for (int read = 0; read < 5; ++read) {
        ASSERT_TRUE(input->ReadKeyboard(k));
        keyReads.push_back(k[kDikN] != 0);
    }
    EXPECT_EQ(keyReads, (std::vector<bool>{true, false, true, false, false}));
    MouseReading m;
    // Press and release were both queued before this read, yet it must show the button down; the
    // release waits for the next read.
    ASSERT_TRUE(input->ReadMouse(m));
    EXPECT_EQ(m.buttons[0], 0x80);
    ASSERT_TRUE(input->ReadMouse(m));
    EXPECT_EQ(m.buttons[0], 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST(MouseEventQueue, EveryButtonEventGetsAFrameAtItsPlaceAfterOneThatShowsThePointerThere) {
    // The button number is also the index into the state that Read fills: 0 is compared as left
    // and 1 as right.
    struct Event {
        int button; // -1 a move
        bool down;
        int x, y;
    };
    struct Read {
        int x, y;
        bool left, right;
    };
    const Event move1{-1, false, 10, 20}, move2{-1, false, 300, 40}, move3{-1, false, 310, 44};
    const Event press{0, true, 300, 40}, release{0, false, 310, 44}, rpress{1, true, 310, 44};
    const Event rrelease{1, false, 310, 44}, pressAgain{0, true, 310, 44};
    // Moves in a row collapse into the last place, but a move before a button event keeps a read
    // of its own. Thus move2, press, move3, release gives 300,40 up, 300,40 down, 310,44 down and
    // 310,44 up. A press with no move before it is shown at its place in the first read.
    const struct {
        const char* name;
        std::vector<Event> events; // all between two reads
        std::vector<Read> reads;
    } cases[] = {
        {"nothing happened: the place and the buttons stay", {}, {{0, 0, false, false}}},
        {"moves between two reads: only where the pointer ended up", {move1, move2},
         {{300, 40, false, false}, {300, 40, false, false}}},
        {"a move, a press and a release within one frame: three frames",
         {move2, press, move3, release},
         {{300, 40, false, false}, {300, 40, true, false}, {310, 44, true, false},
          {310, 44, false, false}}},
        {"a press and release at one place: down for one read, then up",
         {press, {0, false, 300, 40}}, {{300, 40, true, false}, {300, 40, false, false}}},
        {"a double click: each press after a read that showed the release",
         {press, {0, false, 300, 40}, {0, true, 300, 40}, {0, false, 300, 40}},
         {{300, 40, true, false},
          {300, 40, false, false},
          {300, 40, true, false},
          {300, 40, false, false}}},
        {"a release, then a move away: the release where it was let go",
         {press, rrelease, move1},
         {{300, 40, true, false}, {310, 44, true, false}, {10, 20, true, false}}},
        {"two buttons: each event its own read",
         {move3, rpress, pressAgain, rrelease},
         {{310, 44, false, false}, {310, 44, false, true}, {310, 44, true, true},
          {310, 44, true, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MouseEventQueue queue;
        for (const Event& e : c.events) {
            if (e.button < 0)
                queue.Move(e.x, e.y);
            else
                queue.Button(e.button, e.down, e.x, e.y);
        }
        std::vector<std::string> got, want;
        for (const Read& r : c.reads) {
            // Starting from -1 exposes a Read that leaves the position unwritten, since an
            // untouched queue is expected to report 0,0.
            int x = -1, y = -1;
            std::array<uint8_t, MouseEventQueue::kButtons> buttons{};
            queue.Read(x, y, buttons);
            // Frames become short strings so that a failure prints the whole sequence readably.
            auto text = [](int px, int py, bool left, bool right) {
                return std::to_string(px) + "," + std::to_string(py) + (left ? " L" : "") +
                       (right ? " R" : "");
            };
            got.push_back(text(x, y, buttons[0] != 0, buttons[1] != 0));
            want.push_back(text(r.x, r.y, r.left, r.right));
        }
        EXPECT_EQ(got, want);
        // Nothing may be pending here, which proves that the table's reads cover all the events of
        // the case.
        EXPECT_EQ(queue.Pending(), 0u) << "every event was shown";
    }
    // A reset forgets what waits (presses made while the game did not have the mouse) and lets
    // every button go.
    MouseEventQueue queue;
    queue.Button(0, true, 5, 5);
    int x = 0, y = 0;
    std::array<uint8_t, MouseEventQueue::kButtons> buttons{};
    // This read makes button 0 show as down, while the two events after it stay unread. Reset thus
    // has both a shown state and waiting events to clear.
    queue.Read(x, y, buttons);
    queue.Button(0, false, 6, 6);
    queue.Button(1, true, 6, 6);
    queue.Reset(70, 80);
    queue.Read(x, y, buttons);
    EXPECT_EQ(x, 70);
    EXPECT_EQ(y, 80);
    EXPECT_EQ(buttons, (std::array<uint8_t, MouseEventQueue::kButtons>{}));
    // A storm is bounded; buttons out of range are ignored.
    queue.Button(-1, true, 0, 0);
    queue.Button(MouseEventQueue::kButtons, true, 0, 0);
    EXPECT_EQ(queue.Pending(), 0u);
    // Presses and releases alternate at changing places, so no two neighbouring events are alike.
    for (int i = 0; i < 10000; ++i)
        queue.Button(0, i % 2 == 0, i, 0);
    EXPECT_LE(queue.Pending(), 256u);
}

// The real mouse events: the pointer's place in the picture (through the letterbox of full
// screen) for each button event, not the place at the read.
TEST(SdlPolledInput, ButtonEventsArriveAtTheirPlaceInThePicture) {
    auto input = CreateSdlPolledInput();
    ASSERT_EQ(input->Init(), InputInitResult::Ok);
    ASSERT_TRUE(input->CreateMouse());
    // Clears what is already waiting, so that the reads below see the pushed events.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // An 800 x 600 picture shown 1440 x 1080 on a 1920 x 1080 screen: bars of 240 at the sides.
    ClientViewport vp;
    vp.x = 240;
    vp.width = 1440;
    vp.height = 1080;
    input->SetViewport(vp);
    input->AcquireMouse();
    MouseReading m;
    ASSERT_TRUE(input->ReadMouse(m)); // from where the pointer is now
    // Motion and button events keep their coordinates in different members of the union, so the
    // type decides which are filled.
    auto push = [](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    };
    // Onto a control, click it and away, all within one frame.
    push(SDL_MOUSEMOTION, 240 + 540, 180); // picture (300, 100)
    push(SDL_MOUSEBUTTONDOWN, 240 + 540, 180);
    push(SDL_MOUSEBUTTONUP, 240 + 540, 180);
    // The scale is 800 / 1440, so x is (100 - 240) * 5 / 9 = -77.8, read as -78, and y is 1079 * 5
    // / 9 = 599.4, read as 599. The place is not clamped to the picture, and x is not cut toward
    // zero.
    push(SDL_MOUSEMOTION, 100, 1079); // in the left bar: left of the picture
    std::vector<std::string> reads;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(input->ReadMouse(m));
        EXPECT_TRUE(m.hasPosition);
        reads.push_back(std::to_string(m.x) + "," + std::to_string(m.y) +
                        (m.buttons[0] ? " down" : ""));
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"300,100", "300,100 down", "300,100", "-78,599"}));
    ASSERT_TRUE(input->ReadMouse(m));
    EXPECT_EQ(m.dx, 0) << "no movement once everything is read";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST(ScriptedPolledInput, ScriptedReadsThenNothing) {
    ScriptedPolledInput input;
    // The braces list button indices; a listed button reads as 0x80.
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
    // With the script used up, a read still succeeds and must overwrite the old values in m, which
    // still hold the scripted movement and button.
    ASSERT_TRUE(input.ReadMouse(m));
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.buttons[1], 0);
    ASSERT_TRUE(input.ReadKeyboard(k));
    EXPECT_EQ(k[0x1C], 0);
}

} // namespace
} // namespace plat
