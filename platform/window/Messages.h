#pragma once
// Window messages in the shape the frame's handlers read: a message number with the Windows
// values, wParam and lParam packed as Windows packs them (x in the low word of lParam, y in the
// high word, the MK_ button mask in wParam, the wheel delta in the high word of wParam, the
// virtual-key code in wParam and the extended bit in bit 24 of lParam).
#include <cstdint>
#include <deque>
#include <memory>

namespace plat {

inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr uint32_t WM_NCMOUSEMOVE = 0x00A0;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_MOVING = 0x0216;
inline constexpr uint32_t WM_USER = 0x0400;

// WM_ACTIVATE: low word of wParam.
inline constexpr uint32_t WA_INACTIVE = 0;
inline constexpr uint32_t WA_ACTIVE = 1;

// Button and key flags of mouse messages (wParam).
inline constexpr uint32_t MK_LBUTTON = 0x0001;
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

// lParam bit of the keys Windows marks extended.
inline constexpr uint32_t KF_EXTENDED_BIT = 0x01000000;

// One wheel notch.
inline constexpr int WHEEL_DELTA = 120;

// Modifier keys held when a message was generated (what GetKeyState answers while that message is
// handled).
inline constexpr uint32_t kModShift = 0x1;
inline constexpr uint32_t kModAlt = 0x2;
inline constexpr uint32_t kModCtrl = 0x4;

struct WinMessage {
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t keyState = 0; // kMod* bits at the time of the message
};

inline uint32_t LoWord(uintptr_t v) {
    return static_cast<uint32_t>(v & 0xFFFF);
}
inline uint32_t HiWord(uintptr_t v) {
    return static_cast<uint32_t>((v >> 16) & 0xFFFF);
}
inline intptr_t MakeLParam(uint32_t lo, uint32_t hi) {
    return static_cast<intptr_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}

// The game's picture: the client area of a window and the frame drawn full screen, in pixels.
inline constexpr int kPictureWidth = 800;
inline constexpr int kPictureHeight = 600;

// Where the 800x600 picture lies in the window, in window coordinates. A zero width means the
// picture fills the window one to one (windowed play); otherwise pointer positions are mapped back
// to the picture's pixels (full screen, letterboxed and stretched).
struct ClientViewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int logicalWidth = kPictureWidth;
    int logicalHeight = kPictureHeight;
};

// The message queue of the game window. The main loop takes messages only between frames.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Takes the next waiting message; false when none waits. Messages come in arrival order.
    virtual bool PeekMessage(WinMessage& msg) = 0;
    // Sleeps until a message is waiting.
    virtual void WaitMessage() = 0;
    // Queues a message behind those already waiting.
    virtual void PostMessage(const WinMessage& msg) = 0;
    void PostQuitMessage(int exitCode) {
        PostMessage({WM_QUIT, static_cast<uintptr_t>(exitCode), 0, 0});
    }
    // Modifier keys held when the message last taken was generated (kMod* bits).
    virtual uint32_t GetKeyState() const = 0;
    virtual void SetViewport(const ClientViewport& viewport) = 0;
};

// Presses that must reach the frames one at a time. The game reads keys and buttons as states
// between frames: two key presses taken before one frame reach it together and are read in
// key-code order (a fast typist's "Anna" became "Aan"); a button's press and release taken
// together make a click that no control sees, as does a press taken with the move that brought
// the pointer onto the control, a release taken with the move that followed it, or a press taken
// with the release before it (the second click of a double click). A batch of messages taken
// before a frame therefore ends before a second key press and before a button's press or release
// that follows a move, and a press or release ends its batch for every mouse message after it:
// the frame before a button event sees the pointer where it happens, and its own frame sees the
// button's new state at that place.
class FrameBatch {
public:
    // Whether `next` waits for the next batch (the caller then ends this one).
    bool EndsBefore(const WinMessage& next) const;
    void Take(const WinMessage& taken);
    void End() {
        m_bKeyPressed = false;
        m_bMoved = false;
        m_bButton = false;
    }

private:
    bool m_bKeyPressed = false;
    bool m_bMoved = false;
    bool m_bButton = false; // a button went down or up in this batch
};

// The SDL event queue translated into messages (see sdl/EventTranslate.h), taken in frame
// batches (FrameBatch).
std::unique_ptr<MessagePump> CreateSdlMessagePump();

// A queue that tests fill by hand.
class ScriptedMessagePump final : public MessagePump {
public:
    bool PeekMessage(WinMessage& msg) override;
    // Counts the waits; it never blocks.
    void WaitMessage() override { ++m_nWaits; }
    void PostMessage(const WinMessage& msg) override { m_queue.push_back(msg); }
    uint32_t GetKeyState() const override { return m_keyState; }
    void SetViewport(const ClientViewport& viewport) override { m_viewport = viewport; }

    void Push(const WinMessage& msg) { m_queue.push_back(msg); }
    int Waits() const { return m_nWaits; }
    size_t Pending() const { return m_queue.size(); }
    const ClientViewport& Viewport() const { return m_viewport; }

private:
    std::deque<WinMessage> m_queue;
    uint32_t m_keyState = 0;
    int m_nWaits = 0;
    ClientViewport m_viewport;
};

} // namespace plat
