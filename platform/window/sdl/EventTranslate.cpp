/*
 * Turns SDL events into Win32-style window messages and hands them out one frame's worth at a
 * time. The SDL pump drains SDL's queue through EventTranslator into a scratch vector and from
 * there into its own deque, which PeekMessage pops. Before each pop FrameBatch looks at the front
 * message and may hold it for the next frame, so a false from PeekMessage ends a frame even while
 * messages remain. The translator carries held buttons, modifiers and the last pointer position
 * from one event to the next, so events must reach it in the order they arrived.
 */
#include "platform/window/sdl/EventTranslate.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/base/Cp1251.h"
#include "platform/window/Keys.h"

namespace plat {
namespace {

// Client coordinates stay in the positive half of a signed 16-bit word, as Windows keeps them.
constexpr int kMaxCoordinate = 0x7FFF;

// The SDL masks cover the left and the right key, so either one sets the single engine bit.
uint32_t ModsFromSdl(uint16_t mod) {
    uint32_t m = 0;
    if (mod & KMOD_SHIFT)
        m |= kModShift;
    if (mod & KMOD_ALT)
        m |= kModAlt;
    if (mod & KMOD_CTRL)
        m |= kModCtrl;
    return m;
}

// Zero marks a button without a message here, such as a side button; Translate then drops the
// event.
uint32_t ButtonFlag(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return MK_LBUTTON;
    case SDL_BUTTON_RIGHT:
        return MK_RBUTTON;
    case SDL_BUTTON_MIDDLE:
        return MK_MBUTTON;
    default:
        return 0;
    }
}

// Division rounding down instead of toward zero: -1 / 2 gives -1, not 0, so a point just left of
// the picture is not taken for its first column. An exact -4 / 2 stays -2. The quotient is clamped
// before the cast, so it fits an int.
int ViewportFloorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return static_cast<int>(std::clamp<long long>(q, -kMaxCoordinate, kMaxCoordinate));
}

} // namespace

void EventTranslator::MapPoint(int windowX, int windowY, int& clientX, int& clientY) const {
    int x = windowX;
    int y = windowY;
    // A viewport without a size leaves the point unscaled, which also keeps the divisions below
    // from dividing by zero.
    if (m_viewport.width > 0 && m_viewport.height > 0) {
        // With the picture at x 100, 1600 wide on screen and 800 logical, window x 301 gives 201 *
        // 800 / 1600 = 100. The product is formed in long long so that it cannot overflow an int.
        x = ViewportFloorDiv(static_cast<long long>(windowX - m_viewport.x) *
                                 m_viewport.logicalWidth,
                             m_viewport.width);
        y = ViewportFloorDiv(static_cast<long long>(windowY - m_viewport.y) *
                                 m_viewport.logicalHeight,
                             m_viewport.height);
    }
    // Applies to unscaled points too. Without the upper limit 40000 would read as a negative
    // number from a signed 16-bit word.
    clientX = std::clamp(x, 0, kMaxCoordinate);
    clientY = std::clamp(y, 0, kMaxCoordinate);
}

// Win32 has no MK_ flag for Alt, so Alt travels only in the message's key state. Shift and Ctrl
// are as the last key event left them.
uintptr_t EventTranslator::MouseWParam() const {
    uint32_t w = m_buttons;
    if (m_mods & kModShift)
        w |= MK_SHIFT;
    if (m_mods & kModCtrl)
        w |= MK_CONTROL;
    return w;
}

void EventTranslator::Translate(const SDL_Event& event, std::vector<WinMessage>& out) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(event.key, event.type == SDL_KEYDOWN, out);
        break;
    case SDL_TEXTINPUT: {
        // Alt+key would be a system character, which the window never handles.
        if (m_mods & kModAlt)
            break;
        // One text event may hold several characters; each Windows-1251 byte becomes its own
        // WM_CHAR.
        const std::string bytes = Utf8ToCp1251(event.text.text);
        // Taken as unsigned so that Cyrillic bytes stay in 128..255 instead of being sign-extended
        // in wParam.
        for (unsigned char c : bytes)
            out.push_back({WM_CHAR, c, 1, m_mods});
        break;
    }
    case SDL_MOUSEMOTION: {
        MapPoint(event.motion.x, event.motion.y, m_nLastX, m_nLastY);
        out.push_back({WM_MOUSEMOVE, MouseWParam(), MakeLParam(m_nLastX, m_nLastY), m_mods});
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const uint32_t flag = ButtonFlag(event.button.button);
        if (!flag)
            break;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // The mask changes before MouseWParam reads it: as in Win32, a press lists its own button
        // as held and a release no longer does.
        if (down)
            m_buttons |= flag;
        else
            m_buttons &= ~flag;
        MapPoint(event.button.x, event.button.y, m_nLastX, m_nLastY);
        uint32_t message = 0;
        if (flag == MK_LBUTTON)
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (flag == MK_RBUTTON)
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        else
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        out.push_back({message, MouseWParam(), MakeLParam(m_nLastX, m_nLastY), m_mods});
        break;
    }
    case SDL_MOUSEWHEEL: {
        long long notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        // A purely horizontal scroll has no vertical notches and gives no message.
        if (notches == 0)
            break;
        // The delta has to fit the signed high word of wParam. With the Win32 WHEEL_DELTA of 120,
        // one notch down is -120, or 0xFF88, and becomes 0xFF880000 above the button flags.
        const long long delta = std::clamp<long long>(notches * WHEEL_DELTA, -32768, 32767);
        const uintptr_t w = MouseWParam() | (static_cast<uintptr_t>(delta & 0xFFFF) << 16);
        out.push_back({WM_MOUSEWHEEL, w, MakeLParam(m_nLastX, m_nLastY), m_mods});
        break;
    }
    case SDL_WINDOWEVENT:
        TranslateWindow(event.window, out);
        break;
    case SDL_QUIT:
        Close(out);
        break;
    default:
        break;
    }
}

void EventTranslator::TranslateKey(const SDL_KeyboardEvent& key, bool down,
                                   std::vector<WinMessage>& out) {
    // Updated before any early return, so keys that give no message, Alt among them, still refresh
    // the modifiers that later mouse and text messages use.
    m_mods = ModsFromSdl(key.keysym.mod);
    KeyCode code;
    if (!LookupKey(key.keysym.scancode, code))
        return;
    // Alt, F10 and everything pressed with Alt are system keys: Windows sends them as
    // WM_SYSKEYDOWN/UP, which the window never handles.
    if (code.vk == VK_MENU || code.vk == VK_F10 || (m_mods & kModAlt))
        return;
    // Bit 0 is a repeat count of 1 and the scan code starts at bit 16: scan code 0x1E gives
    // 0x001E0001 when pressed and 0xC01E0001 when released.
    uint32_t lParam = 1u | (static_cast<uint32_t>(code.scan) << 16);
    if (code.extended)
        lParam |= KF_EXTENDED_BIT;
    if (!down)
        lParam |= 0xC0000000u; // previous state down, transition up
    else if (key.repeat)
        lParam |= 0x40000000u; // auto-repeat: the key was already down
    out.push_back({down ? WM_KEYDOWN : WM_KEYUP, code.vk, static_cast<intptr_t>(lParam), m_mods});
}

void EventTranslator::TranslateWindow(const SDL_WindowEvent& window, std::vector<WinMessage>& out) {
    switch (window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    // Both events activate, so a restore that also brings focus sends WM_ACTIVATE twice.
    case SDL_WINDOWEVENT_RESTORED:
        out.push_back({WM_ACTIVATE, WA_ACTIVE, 0, m_mods});
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out.push_back({WM_ACTIVATE, WA_INACTIVE, 0, m_mods});
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // A nonzero high word of wParam says the window is minimized, as in Win32.
        out.push_back({WM_ACTIVATE, WA_INACTIVE | (1u << 16), 0, m_mods});
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        out.push_back({WM_PAINT, 0, 0, m_mods});
        break;
    case SDL_WINDOWEVENT_MOVED:
        out.push_back({WM_MOVE, 0, MakeLParam(window.data1, window.data2), m_mods});
        break;
    case SDL_WINDOWEVENT_LEAVE:
        // The nearest thing to the pointer moving onto the title bar.
        out.push_back({WM_NCMOUSEMOVE, 0, 0, m_mods});
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Close(out);
        break;
    default:
        break;
    }
}

void EventTranslator::Close(std::vector<WinMessage>& out) {
    // Closing destroys the window once; SDL may report it both as a window event and as a quit.
    if (m_bClosed)
        return;
    m_bClosed = true;
    out.push_back({WM_CLOSE, 0, 0, m_mods});
    out.push_back({WM_DESTROY, 0, 0, m_mods});
}

namespace {

// Takes the oldest message; the key state follows the messages as the frame reads them.
bool PopMessage(std::deque<WinMessage>& queue, WinMessage& msg, uint32_t& keyState) {
    if (queue.empty())
        return false;
    msg = queue.front();
    queue.pop_front();
    // WM_QUIT leaves the key state of the message before it in place.
    if (msg.message != WM_QUIT)
        keyState = msg.keyState;
    return true;
}

class SdlMessagePump final : public MessagePump {
public:
    // SDL sends SDL_TEXTINPUT only while text input is on, and WM_CHAR is made from nothing else
    // here.
    SdlMessagePump() { SDL_StartTextInput(); }

    bool PeekMessage(WinMessage& msg) override {
        // SDL is asked only once the deque is empty, so messages held back from the last frame
        // come first.
        if (m_queue.empty())
            Drain();
        // The front message is only looked at; when it belongs to the next frame it stays queued
        // and the batch starts afresh.
        if (m_queue.empty() || m_batch.EndsBefore(m_queue.front())) {
            m_batch.End();
            return false;
        }
        PopMessage(m_queue, msg, m_keyState);
        m_batch.Take(msg);
        return true;
    }

    // Blocks for one event at most. That event may translate to no message, so a return does not
    // promise one.
    void WaitMessage() override {
        if (!m_queue.empty())
            return;
        SDL_Event e;
        if (SDL_WaitEvent(&e))
            Add(e);
    }

    // Posted messages share the deque and come after everything already translated.
    void PostMessage(const WinMessage& msg) override { m_queue.push_back(msg); }
    uint32_t GetKeyState() const override { return m_keyState; }
    void SetViewport(const ClientViewport& viewport) override {
        m_translator.SetViewport(viewport);
    }

private:
    void Drain() {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            Add(e);
    }
    // The scratch vector is cleared, not rebuilt, so its storage serves every event.
    void Add(const SDL_Event& e) {
        m_scratch.clear();
        m_translator.Translate(e, m_scratch);
        m_queue.insert(m_queue.end(), m_scratch.begin(), m_scratch.end());
    }

    EventTranslator m_translator;
    FrameBatch m_batch;
    std::deque<WinMessage> m_queue;
    std::vector<WinMessage> m_scratch;
    // State of the last message popped, which may lag behind the translator's own while messages
    // wait.
    uint32_t m_keyState = 0;
};

} // namespace

std::unique_ptr<MessagePump> CreateSdlMessagePump() {
    return std::make_unique<SdlMessagePump>();
}

namespace {

bool IsButtonPress(uint32_t message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}
bool IsButtonRelease(uint32_t message) {
    return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
}
bool IsMouseMessage(uint32_t message) {
    return message == WM_MOUSEMOVE || message == WM_MOUSEWHEEL || IsButtonPress(message) ||
           IsButtonRelease(message);
}

} // namespace

// Holds a second key press, any mouse message after a button message, and a button message after a
// move. Move, move, press, release thus takes three frames: both moves, then the press, then the
// release. Key releases and characters never end a batch.
bool FrameBatch::EndsBefore(const WinMessage& next) const {
    if (next.message == WM_KEYDOWN)
        return m_bKeyPressed;
    if (m_bButton && IsMouseMessage(next.message))
        return true;
    return (IsButtonPress(next.message) || IsButtonRelease(next.message)) && m_bMoved;
}

void FrameBatch::Take(const WinMessage& taken) {
    if (taken.message == WM_KEYDOWN)
        m_bKeyPressed = true;
    // The wheel does not count as a move, so a click may follow it in the same frame.
    if (taken.message == WM_MOUSEMOVE)
        m_bMoved = true;
    if (IsButtonPress(taken.message) || IsButtonRelease(taken.message))
        m_bButton = true;
}

// No batching here: messages come out until the queue is empty, whatever their kinds.
bool ScriptedMessagePump::PeekMessage(WinMessage& msg) {
    return PopMessage(m_queue, msg, m_keyState);
}

} // namespace plat
