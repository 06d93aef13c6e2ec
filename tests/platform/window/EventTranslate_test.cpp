/*
 * Tests the step from SDL events to Windows-style messages, together with the message pump, cursor
 * and key tables around it. Small helpers build SDL events, Translate appends zero or more
 * WinMessages to a vector, and the tests compare message, wParam and lParam. The translator
 * remembers things between calls, such as held modifiers and buttons, the last mouse position and
 * the viewport, so the order of events matters within a test and most tables use a fresh
 * translator where a leftover could disturb the next row.
 */
#include "platform/window/sdl/EventTranslate.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/window/Cursor.h"
#include "platform/window/Keys.h"

namespace plat {
namespace {

// The modifiers travel inside the event, as SDL reports them, so a test can claim that Shift or
// Alt is held without sending a press for it first.
SDL_Event Key(bool down, SDL_Scancode sc, uint16_t mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// The click count is always 2, yet the tests expect plain button messages, so a translator that
// turned it into a double-click message would fail them.
SDL_Event Button(bool down, uint8_t button, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = 2; // double clicks are the game's own business
    return e;
}

SDL_Event WindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    return e;
}

// The code the frame stores for a key-down message: a key from 0x41 to 0x7A pressed without
// Shift is stored 32 higher (letters become lower case), extended keys are not stored.
std::optional<int> StoredCode(const WinMessage& m) {
    // The extended check comes first: the arrows and Delete have codes below 0x41, but keypad / is
    // 0x6F and would otherwise be stored as 0x8F.
    if (m.message != WM_KEYDOWN || (m.lParam & KF_EXTENDED_BIT))
        return std::nullopt;
    int key = static_cast<int>(m.wParam);
    // The range reaches past the letters, so F1 (0x70) is stored as 0x90 and keypad 5 (0x65) as
    // 0x85, while Enter (0x0D) lies below it and stays. Shift+F1 keeps 0x70.
    if (key >= 0x41 && key <= 0x7A && !(m.keyState & kModShift))
        key = (key + 32) & 0xFF;
    return key;
}

// Each row follows one press from scancode to message and on to the code the frame would store.
// Keys that Windows treats as system keys, which are F10, Alt and anything pressed with Alt, have
// to give no message, and so does a key without a virtual key code.
TEST(EventTranslator, KeyDownTable) {
    struct Case {
        const char* name;
        SDL_Scancode sc;
        uint16_t mod;
        bool repeat;
        std::optional<int> vk; // nothing: no message at all
        bool extended;
        // What StoredCode makes of the message; it is compared only in rows that expect one.
        std::optional<int> stored;
    };
    const Case cases[] = {
        {"A", SDL_SCANCODE_A, KMOD_NONE, false, 0x41, false, 0x61},
        {"Shift+A", SDL_SCANCODE_A, KMOD_LSHIFT, false, 0x41, false, 0x41},
        {"Caps Lock ignored", SDL_SCANCODE_A, KMOD_CAPS, false, 0x41, false, 0x61},
        {"P pauses", SDL_SCANCODE_P, KMOD_NONE, false, 0x50, false, 0x70},
        {"F1", SDL_SCANCODE_F1, KMOD_NONE, false, 0x70, false, 0x90},
        {"Shift+F1", SDL_SCANCODE_F1, KMOD_RSHIFT, false, 0x70, false, 0x70},
        {"F2", SDL_SCANCODE_F2, KMOD_NONE, false, 0x71, false, 0x91},
        {"F10 is a system key", SDL_SCANCODE_F10, KMOD_NONE, false, std::nullopt, false,
         std::nullopt},
        {"Alt alone", SDL_SCANCODE_LALT, KMOD_LALT, false, std::nullopt, false, std::nullopt},
        {"right Alt alone", SDL_SCANCODE_RALT, KMOD_RALT, false, std::nullopt, false, std::nullopt},
        {"Alt+Space", SDL_SCANCODE_SPACE, KMOD_LALT, false, std::nullopt, false, std::nullopt},
        {"Alt+X", SDL_SCANCODE_X, KMOD_RALT, false, std::nullopt, false, std::nullopt},
        {"Up arrow", SDL_SCANCODE_UP, KMOD_NONE, false, 0x26, true, std::nullopt},
        {"Left arrow", SDL_SCANCODE_LEFT, KMOD_NONE, false, 0x25, true, std::nullopt},
        {"Delete", SDL_SCANCODE_DELETE, KMOD_NONE, false, 0x2E, true, std::nullopt},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, false, 0x0D, true, std::nullopt},
        {"Enter", SDL_SCANCODE_RETURN, KMOD_NONE, false, 0x0D, false, 0x0D},
        {"Escape", SDL_SCANCODE_ESCAPE, KMOD_NONE, false, 0x1B, false, 0x1B},
        {"Backspace", SDL_SCANCODE_BACKSPACE, KMOD_NONE, false, 0x08, false, 0x08},
        {"Pause", SDL_SCANCODE_PAUSE, KMOD_NONE, false, 0x13, false, 0x13},
        {"keypad 5", SDL_SCANCODE_KP_5, KMOD_NUM, false, 0x65, false, 0x85},
        {"right Ctrl", SDL_SCANCODE_RCTRL, KMOD_RCTRL, false, 0x11, true, std::nullopt},
        {"left Ctrl", SDL_SCANCODE_LCTRL, KMOD_LCTRL, false, 0x11, false, 0x11},
        {"Ctrl+S", SDL_SCANCODE_S, KMOD_LCTRL, false, 0x53, false, 0x73},
        {"keypad /", SDL_SCANCODE_KP_DIVIDE, KMOD_NONE, false, 0x6F, true, std::nullopt},
        {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NONE, false, 0x90, true, std::nullopt},
        {"auto-repeat is a new press", SDL_SCANCODE_A, KMOD_NONE, true, 0x41, false, 0x61},
        {"unknown key", SDL_SCANCODE_AUDIOPLAY, KMOD_NONE, false, std::nullopt, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new translator for each row, so an Alt press in one row cannot silence the keys of the
        // next.
        EventTranslator t;
        std::vector<WinMessage> out;
        t.Translate(Key(true, c.sc, c.mod, c.repeat), out);
        if (!c.vk) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message, WM_KEYDOWN);
        EXPECT_EQ(out[0].wParam, static_cast<uintptr_t>(*c.vk));
        EXPECT_EQ((out[0].lParam & KF_EXTENDED_BIT) != 0, c.extended);
        // The count stays 1 for an auto-repeat too; only bit 30 tells it from a first press.
        EXPECT_EQ(out[0].lParam & 0xFFFF, 1);                   // repeat count
        EXPECT_EQ((out[0].lParam & 0x40000000) != 0, c.repeat); // previous state
        EXPECT_EQ((out[0].lParam & 0x80000000) != 0, false);    // transition
        EXPECT_EQ(StoredCode(out[0]), c.stored);
    }
}

// Four releases go in and one message comes out; the other three belong to system keys.
TEST(EventTranslator, KeyUpCarriesTransitionBitsAndShift) {
    EventTranslator t;
    std::vector<WinMessage> out;
    t.Translate(Key(false, SDL_SCANCODE_A, KMOD_LSHIFT), out);
    // No modifier is set here, so the key itself has to be recognised as Alt.
    t.Translate(Key(false, SDL_SCANCODE_LALT), out);            // Alt released: system key
    t.Translate(Key(false, SDL_SCANCODE_F10), out);             // F10 released: system key
    t.Translate(Key(false, SDL_SCANCODE_HOME, KMOD_LALT), out); // released while Alt is held
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, WM_KEYUP);
    EXPECT_EQ(out[0].wParam, 0x41u);
    // Bits 31 and 30 give 0xC0000000, the scan code 0x1E sits in bits 16 to 23 and the repeat
    // count 1 in the low word. The cast keeps the comparison to 32 bits whatever the width and
    // sign of lParam.
    EXPECT_EQ(static_cast<uint32_t>(out[0].lParam), 0xC01E0001u); // scan 0x1E, up, was down
    EXPECT_EQ(out[0].keyState, kModShift);
}

TEST(EventTranslator, TypedTextBecomesWindows1251Characters) {
    EventTranslator t;
    std::vector<WinMessage> out;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The last four bytes are one emoji in UTF-8, so the text holds four characters in 1 + 2 + 3 +
    // 4 = 10 bytes.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "aЖ€\xF0\x9F\x98\x80");
    t.Translate(e, out);
    // One message for each character, not for each byte.
    ASSERT_EQ(out.size(), 4u);
    for (const WinMessage& m : out)
        EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(out[0].wParam, 0x61u);
    EXPECT_EQ(out[1].wParam, 0xC6u); // Ж
    EXPECT_EQ(out[2].wParam, 0x88u); // €
    // The emoji has no place in Windows-1251 and is replaced by a question mark.
    EXPECT_EQ(out[3].wParam, static_cast<uintptr_t>('?'));

    // Text typed with Alt held would be a system character.
    out.clear();
    // An SDL text event carries no modifiers, so the translator has to learn from this earlier
    // press that Alt is held.
    t.Translate(Key(true, SDL_SCANCODE_LALT, KMOD_LALT), out);
    t.Translate(e, out);
    EXPECT_TRUE(out.empty());
}

TEST(EventTranslator, MousePositionTable) {
    struct Case {
        const char* name;
        int x, y;
        uint32_t cx, cy;
    };
    // The frame clamps above 800/600 itself; the translator must only never let a position wrap.
    const Case cases[] = {
        {"origin", 0, 0, 0, 0},
        {"inside", 123, 456, 123, 456},
        {"right edge", 800, 600, 800, 600},
        {"past the edge", 801, 601, 801, 601},
        {"captured left and above", -1, -35, 0, 0},
        {"captured far left", -70000, 10, 0, 10},
        {"captured far right", 100000, 10, 0x7FFF, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No viewport is set, so positions pass through unscaled.
        EventTranslator t;
        std::vector<WinMessage> out;
        t.Translate(Motion(c.x, c.y), out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message, WM_MOUSEMOVE);
        // Each coordinate gets 16 bits of lParam. Cut to those bits, 100000 would read as 34464
        // and -70000 as 61072, so values are limited to 0 and 0x7FFF first.
        EXPECT_EQ(LoWord(out[0].lParam), c.cx);
        EXPECT_EQ(HiWord(out[0].lParam), c.cy);
    }
}

// The expected values are (x - 240) * 800 / 1440 and y * 600 / 1080, rounded down: x = 1679 gives
// 1439 * 800 / 1440 = 799.4, so 799. The left bar is held at 0, while the right bar runs on past
// 800: x = 1919 gives 932.
TEST(EventTranslator, LetterboxMapsBackToThePicture) {
    EventTranslator t;
    // A 1920x1080 screen with the 4:3 picture 1440 wide, centred.
    ClientViewport v;
    v.x = 240;
    v.y = 0;
    v.width = 1440;
    v.height = 1080;
    t.SetViewport(v);
    const struct {
        int x, y;
        uint32_t cx, cy;
    } cases[] = {{240, 0, 0, 0},     {1680, 1080, 800, 600}, {960, 540, 400, 300},
                 {100, 540, 0, 300}, {1679, 1079, 799, 599}, {1919, 1079, 932, 599}};
    for (const auto& c : cases) {
        std::vector<WinMessage> out;
        t.Translate(Motion(c.x, c.y), out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(LoWord(out[0].lParam), c.cx) << c.x;
        EXPECT_EQ(HiWord(out[0].lParam), c.cy) << c.y;
    }
}

TEST(EventTranslator, ButtonMaskFollowsTheEventStream) {
    EventTranslator t;
    std::vector<WinMessage> out;
    // SDL mouse events carry no modifiers, so the MK_SHIFT expected in every message below comes
    // from remembering this press.
    t.Translate(Key(true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), out);
    out.clear();
    t.Translate(Button(true, SDL_BUTTON_LEFT, 10, 20), out);
    t.Translate(Button(true, SDL_BUTTON_RIGHT, 11, 21), out);
    t.Translate(Motion(12, 22), out);
    t.Translate(Button(false, SDL_BUTTON_LEFT, 13, 23), out);
    t.Translate(Button(true, SDL_BUTTON_X1, 13, 23), out); // no message of its own
    t.Translate(Button(false, SDL_BUTTON_RIGHT, -5, 24), out);
    // A press already counts its own button in the mask and a release no longer does. The x of -5
    // in the last event arrives as 0.
    const struct {
        uint32_t message;
        uintptr_t w;
        uint32_t x, y;
    } expected[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 10, 20},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON | MK_SHIFT, 11, 21},
        {WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON | MK_SHIFT, 12, 22},
        {WM_LBUTTONUP, MK_RBUTTON | MK_SHIFT, 13, 23},
        {WM_RBUTTONUP, MK_SHIFT, 0, 24},
    };
    // Six events give five messages. This has to stop the test on a mismatch, since the loop
    // indexes both lists.
    ASSERT_EQ(out.size(), std::size(expected));
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].message, expected[i].message);
        EXPECT_EQ(out[i].wParam, expected[i].w);
        EXPECT_EQ(LoWord(out[i].lParam), expected[i].x);
        EXPECT_EQ(HiWord(out[i].lParam), expected[i].y);
    }
    // The X1 press left nothing in the mask either, although it was never released.
    EXPECT_EQ(t.ButtonMask(), 0u);
}

TEST(EventTranslator, WheelIs120PerNotch) {
    EventTranslator t;
    std::vector<WinMessage> out;
    // The wheel events below set no position, so the 5 and 6 expected in lParam come from this
    // motion.
    t.Translate(Motion(5, 6), out);
    out.clear();
    const struct {
        int y;
        uint32_t direction;
        // The delta is 120 times the notches, with the sign turned round for a flipped wheel. It
        // has to fit a signed 16-bit half of wParam, so 1000 notches, which would be 120000, stop
        // at 32767.
        int delta; // 0: no message
    } cases[] = {{1, SDL_MOUSEWHEEL_NORMAL, 120}, {-1, SDL_MOUSEWHEEL_NORMAL, -120},
                 {3, SDL_MOUSEWHEEL_NORMAL, 360}, {1, SDL_MOUSEWHEEL_FLIPPED, -120},
                 {0, SDL_MOUSEWHEEL_NORMAL, 0},   {1000, SDL_MOUSEWHEEL_NORMAL, 32767}};
    for (const auto& c : cases) {
        out.clear();
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = c.y;
        e.wheel.direction = c.direction;
        t.Translate(e, out);
        if (!c.delta) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message, WM_MOUSEWHEEL);
        // The cast brings the sign back: -120 is stored as 0xFF88.
        EXPECT_EQ(static_cast<int16_t>(HiWord(out[0].wParam)), c.delta) << c.y;
        EXPECT_EQ(LoWord(out[0].lParam), 5u);
        EXPECT_EQ(HiWord(out[0].lParam), 6u);
    }
}

TEST(EventTranslator, WindowEvents) {
    EventTranslator t;
    std::vector<WinMessage> out;
    t.Translate(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), out);
    t.Translate(WindowEvent(SDL_WINDOWEVENT_MINIMIZED), out);
    t.Translate(WindowEvent(SDL_WINDOWEVENT_RESTORED), out);
    t.Translate(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), out);
    t.Translate(WindowEvent(SDL_WINDOWEVENT_EXPOSED), out);
    t.Translate(WindowEvent(SDL_WINDOWEVENT_LEAVE), out);
    t.Translate(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED), out); // nothing
    t.Translate(WindowEvent(SDL_WINDOWEVENT_CLOSE), out);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    t.Translate(quit, out); // the same close, reported again: destroyed once
    // The order matters as much as the content. Losing focus and being minimized both report an
    // inactive window, with a nonzero high word in wParam marking the minimized one, and restoring
    // and regaining focus each report an active one. WM_DESTROY may appear once, although the
    // close arrives twice.
    const struct {
        uint32_t message;
        uintptr_t w;
    } expected[] = {{WM_ACTIVATE, WA_INACTIVE},
                    {WM_ACTIVATE, WA_INACTIVE | 0x10000},
                    {WM_ACTIVATE, WA_ACTIVE},
                    {WM_ACTIVATE, WA_ACTIVE},
                    {WM_PAINT, 0},
                    {WM_NCMOUSEMOVE, 0},
                    {WM_CLOSE, 0},
                    {WM_DESTROY, 0}};
    ASSERT_EQ(out.size(), std::size(expected));
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].message, expected[i].message) << i;
        EXPECT_EQ(out[i].wParam, expected[i].w) << i;
    }
}

TEST(ScriptedMessagePump, QuitPostedBehindWaitingMessages) {
    ScriptedMessagePump pump;
    pump.Push({WM_KEYDOWN, 0x41, 1, kModShift});
    // The quit message has to wait its turn, so a key pressed before it is still delivered.
    pump.PostQuitMessage(0);
    WinMessage m;
    ASSERT_TRUE(pump.PeekMessage(m));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    // The key state is the one that came with the message just fetched.
    EXPECT_EQ(pump.GetKeyState(), kModShift);
    ASSERT_TRUE(pump.PeekMessage(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_FALSE(pump.PeekMessage(m));
}

// ShowCursor moves a counter that starts at 0 and returns its new value; the cursor is visible
// only while the counter is not negative, so two hides need two shows.
TEST(Cursor, DisplayCounterLikeWindows) {
    RecordingCursor c;
    EXPECT_EQ(c.ShowCursor(false), -1);
    EXPECT_FALSE(c.m_bApplied);
    EXPECT_EQ(c.ShowCursor(false), -2);
    EXPECT_EQ(c.ShowCursor(true), -1);
    EXPECT_FALSE(c.m_bApplied); // still hidden: one hide is not yet undone
    EXPECT_EQ(c.ShowCursor(true), 0);
    EXPECT_TRUE(c.m_bApplied);
    // Every call is recorded, including those that did not change whether the cursor is visible.
    EXPECT_EQ(c.m_calls.size(), 4u);

    {
        // While this object lives GetCursor() returns c; the check after the block shows that the
        // replacement ends with it.
        ScopedService<Cursor> useRecording(c);
        EXPECT_EQ(&GetCursor(), &c);
        GetCursor().SetCapture();
        EXPECT_TRUE(c.m_bCaptured);
    }
    EXPECT_NE(&GetCursor(), &c);
}

// Each pair is looked up in both directions, so Enter and keypad Enter need codes of their own:
// 0x1C and 0x1C + 0x80 = 0x9C. The 0x80 does not follow the extended bit of the key messages: Num
// Lock is extended there but is 0x45 here, and Pause is the other way round with 0xC5.
TEST(Keys, DirectInputCodes) {
    const struct {
        SDL_Scancode sc;
        uint8_t dik;
    } cases[] = {{SDL_SCANCODE_ESCAPE, DIK_ESCAPE}, {SDL_SCANCODE_RETURN, DIK_RETURN},
                 {SDL_SCANCODE_KP_ENTER, 0x9C},     {SDL_SCANCODE_UP, 0xC8},
                 {SDL_SCANCODE_RCTRL, 0x9D},        {SDL_SCANCODE_RALT, 0xB8},
                 {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_PAUSE, 0xC5},
                 {SDL_SCANCODE_F12, 0x58},          {SDL_SCANCODE_A, 0x1E}};
    for (const auto& c : cases) {
        KeyCode k;
        ASSERT_TRUE(LookupKey(c.sc, k)) << c.sc;
        EXPECT_EQ(k.dik, c.dik) << c.sc;
        EXPECT_EQ(ScancodeFromDik(c.dik), c.sc);
    }
}

} // namespace
} // namespace plat
