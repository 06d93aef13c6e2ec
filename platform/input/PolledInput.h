#pragma once
// The mouse and keyboard read once per frame (the full-screen input): raw mouse movement since
// the last read, the wheel in units of 120 per notch, eight button bytes and 256 key bytes indexed
// by DirectInput key code, 0x80 meaning down.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/window/Messages.h" // ClientViewport

namespace plat {

struct MouseReading {
    int dx = 0;
    int dy = 0;
    int dz = 0;
    std::array<uint8_t, 8> buttons{}; // 0 left, 1 right, 2 middle, 3.. extra buttons
    // A device that knows where the pointer is gives its place in picture pixels (not clamped);
    // the reader then puts its cursor there instead of adding up the movement.
    bool hasPosition = false;
    int x = 0;
    int y = 0;
};

using KeyboardReading = std::array<uint8_t, 256>;

enum class InputInitResult { Ok, NoLibrary, NoEntryPoint, CreateFailed };

class PolledInput {
public:
    virtual ~PolledInput() = default;
    virtual InputInitResult Init() = 0;
    virtual bool CreateMouse() = 0;
    virtual bool CreateKeyboard() = 0;
    // False when the device could not be read; the reading is then left untouched.
    virtual bool ReadMouse(MouseReading& out) = 0;
    virtual bool ReadKeyboard(KeyboardReading& out) = 0;
    // An acquired mouse is read raw: the pointer is grabbed and hidden (relative mode).
    virtual void AcquireMouse() = 0;
    virtual void UnacquireMouse() = 0;
    virtual void AcquireKeyboard() = 0;
    virtual void UnacquireKeyboard() = 0;
    // Where the picture lies in the window (full screen scales it and adds bars): pointer places
    // are mapped from window coordinates to picture pixels through it. A zero size means one to
    // one.
    virtual void SetViewport(const ClientViewport& viewport) {}
};

// The mouse's presses and releases between two reads, each at the place it happened. A state
// sampled once a frame loses a click whose press and release fall between two frames, and a
// frame that sees the pointer arrive on a control together with the press never sees the
// control under the pointer before it (the control then takes no click): on a slow or loaded
// machine about one click in ten did nothing. Each read therefore shows the moves up to the
// next button event, and a press or release comes alone in the read after them: the frame before
// it shows the pointer where the button goes down or up, and its own frame shows the button's new
// state at that place.
class MouseEventQueue {
public:
    static constexpr int kButtons = 8;
    void Move(int x, int y);
    void Button(int index, bool down, int x, int y);
    // Takes this read's events: the place and the held buttons after them (0x80 down). With
    // nothing waiting both stay as they were.
    void Read(int& x, int& y, std::array<uint8_t, kButtons>& buttons);
    // Forgets what waits and starts from this place with every button up.
    void Reset(int x, int y);
    size_t Pending() const { return m_pending.size(); }

private:
    struct Event {
        int button; // -1 a move
        bool down;
        int x, y;
    };
    // Button events waiting beyond this are a storm, not a player: later ones are dropped.
    static constexpr size_t kMaxPending = 256;
    std::deque<Event> m_pending;
    int m_x = 0, m_y = 0;
    std::array<uint8_t, kButtons> m_buttons{};
};

// Presses shorter than a frame. A state read once per frame misses a key pressed and released
// between two reads (a quick click, a fast typist's letter), merges two presses of one key ("nn")
// into one, and shows several letters typed within one frame at once, so that the reader takes
// them in key-code order ("Plaey"). The queue keeps the presses in the order they happened; each
// read shows at most one of them as a new press, and a further press of a key already shown down
// is shown up first, so that every press reaches the reader as its own up-down edge, in order.
class PressQueue {
public:
    static constexpr int kKeys = 256;
    void Press(int index);
    // Turns the held state of every key (0x80 down) into what this read shows.
    void Read(std::array<uint8_t, kKeys>& state);
    void Clear();

private:
    // Presses waiting beyond this are a held-down storm, not typing.
    static constexpr size_t kMaxPending = 32;
    std::deque<uint8_t> m_pending;
    std::array<bool, kKeys> m_shownDown{};
};

// The SDL mouse and keyboard.
std::unique_ptr<PolledInput> CreateSdlPolledInput();

// Readings given in advance, for tests. A read with nothing queued reads no movement and nothing
// held.
class ScriptedPolledInput final : public PolledInput {
public:
    struct Mouse {
        int dx = 0, dy = 0, dz = 0;
        std::vector<int> held; // button indexes
        bool fails = false;
    };
    // Pointer events instead: once any is given, reads take them through a MouseEventQueue, as
    // the real mouse does, and give the pointer's place.
    void Move(int x, int y) {
        m_bEvents = true;
        m_events.Move(x, y);
    }
    void Button(int index, bool down, int x, int y) {
        m_bEvents = true;
        m_events.Button(index, down, x, y);
    }
    struct Keyboard {
        std::vector<uint8_t> held; // DirectInput key codes
        bool fails = false;
    };

    InputInitResult Init() override { return m_initResult; }
    bool CreateMouse() override { return m_bMouseCreatable; }
    bool CreateKeyboard() override { return m_bKeyboardCreatable; }
    bool ReadMouse(MouseReading& out) override;
    bool ReadKeyboard(KeyboardReading& out) override;
    void AcquireMouse() override { ++m_nMouseAcquires; }
    void UnacquireMouse() override { ++m_nMouseUnacquires; }
    void AcquireKeyboard() override { ++m_nKeyboardAcquires; }
    void UnacquireKeyboard() override { ++m_nKeyboardUnacquires; }
    void SetViewport(const ClientViewport& viewport) override { m_viewport = viewport; }

    void Script(const Mouse& m) { m_mouse.push_back(m); }
    void Script(const Keyboard& k) { m_keyboard.push_back(k); }

    InputInitResult m_initResult = InputInitResult::Ok;
    bool m_bMouseCreatable = true;
    bool m_bKeyboardCreatable = true;
    int m_nMouseAcquires = 0, m_nMouseUnacquires = 0;
    int m_nKeyboardAcquires = 0, m_nKeyboardUnacquires = 0;
    ClientViewport m_viewport;

private:
    bool m_bEvents = false;
    MouseEventQueue m_events;
    int m_nLastX = 0, m_nLastY = 0;
    std::deque<Mouse> m_mouse;
    std::deque<Keyboard> m_keyboard;
};

} // namespace plat
