/*
 * Polls a mouse and a keyboard and keeps what the readings gave: movement, buttons, keys and a
 * cursor held inside a bounds rectangle. Init comes first, then the creation calls, whose flags
 * decide which devices are polled and acquired. Set the bounds before polling, since the initial
 * all-zero rectangle pins the cursor to (0, 0). A good reading moves the current button and key
 * bytes to the previous ones, so comparing the two shows what changed.
 */
#include "Kernel/input/RV_DirectInput.h"

#include <algorithm>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Messages.h"

CRV_DirectInput::CRV_DirectInput(std::unique_ptr<plat::PolledInput> device)
    : m_pDevice(device ? std::move(device) : plat::CreateSdlPolledInput()) {}

CRV_DirectInput::~CRV_DirectInput() {
    UnacquireAll();
}

void CRV_DirectInput::Init() {
    switch (m_pDevice->Init()) {
    case plat::InputInitResult::Ok:
        return;
    case plat::InputInitResult::NoLibrary:
        RV_THROW_FATAL("Can't load DInput8.DLL", g_szDirectXUserText, true, true);
    case plat::InputInitResult::NoEntryPoint:
        RV_THROW_FATAL("Can't find proc address DirectInput8Create", g_szDirectXUserText, true,
                       true);
    // Every result but Ok ends in a throw; this one leaves the switch for the general message
    // below it.
    case plat::InputInitResult::CreateFailed:
        break;
    }
    RV_THROW_FATAL("Can't create and initialize DirectInput", g_szDirectXUserText, true, true);
}

void CRV_DirectInput::CreateMouse() {
    m_bMouse = m_pDevice->CreateMouse() ? 1 : 0;
}
void CRV_DirectInput::CreateKeyboard() {
    m_bKeyboard = m_pDevice->CreateKeyboard() ? 1 : 0;
}
void CRV_DirectInput::CreateJoystick() {
    m_bJoystick = 0;
}

void CRV_DirectInput::SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_rcBounds.left = left;
    m_rcBounds.top = top;
    m_rcBounds.right = right;
    m_rcBounds.bottom = bottom;
}

// A point outside is dropped, not clamped: with bounds 0 to 640, x = 640 is taken and 641 leaves
// both coordinates as they were. The next good mouse reading brings 640 in to 639.
void CRV_DirectInput::SetCursor(int32_t x, int32_t y) {
    if (x < m_rcBounds.left || x > m_rcBounds.right || y < m_rcBounds.top || y > m_rcBounds.bottom)
        return;
    m_nCursorX = x;
    m_nCursorY = y;
}

void CRV_DirectInput::GetCursor(int32_t& x, int32_t& y) const {
    x = m_nCursorX;
    y = m_nCursorY;
}

int32_t CRV_DirectInput::GetCursorAxis(uint8_t axis) const {
    return axis == 1 ? m_nCursorX : axis == 2 ? m_nCursorY : 0;
}

int32_t CRV_DirectInput::GetMouseDelta(uint8_t axis) const {
    switch (axis) {
    case 1:
        return m_nDeltaX;
    case 2:
        return m_nDeltaY;
    case 3:
        return m_nDeltaZ;
    default:
        return 0;
    }
}

int32_t CRV_DirectInput::IsKeyDown(uint8_t scanCode) const {
    return (m_abKeys[scanCode] & 0x80) ? 1 : 0;
}

uint8_t CRV_DirectInput::GetButton(uint8_t button) const {
    return button < m_abButtons.size() ? m_abButtons[button] : 0;
}

void CRV_DirectInput::Poll() {
    if (m_bMouse)
        PollMouse();
    if (m_bKeyboard)
        PollKeyboard();
    if (m_bJoystick)
        PollJoystick();
}

void CRV_DirectInput::PollMouse() {
    plat::MouseReading r;
    if (!m_pDevice->ReadMouse(r)) {
        // Acquiring here readies the mouse for a later poll; this one keeps the last cursor and
        // buttons.
        m_pDevice->AcquireMouse();
        return;
    }
    m_nDeltaX = r.dx;
    m_nDeltaY = r.dy;
    m_nDeltaZ = r.dz;
    // Movement is unbounded; keep the sums in range before clamping.
    const auto add = [](int32_t a, int32_t b) {
        // The sum is made in 64 bits because INT32_MAX + 1 would overflow int32_t; the clamp makes
        // it INT32_MAX.
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
    };
    if (r.hasPosition) {
        // The pointer's own place: the cursor never drifts from where the player sees it.
        m_nCursorX = r.x;
        m_nCursorY = r.y;
    } else {
        m_nCursorX = add(m_nCursorX, r.dx);
        m_nCursorY = add(m_nCursorY, r.dy);
    }
    // Here the right and bottom edges are outside, unlike SetCursor.
    m_nCursorX = std::max(m_rcBounds.left, std::min(m_nCursorX, m_rcBounds.right - 1));
    // With max outermost, the top edge wins when the rectangle is empty, as the left edge does
    // above.
    m_nCursorY = std::max(m_rcBounds.top, std::min(m_nCursorY, m_rcBounds.bottom - 1));
    m_abPrevButtons = m_abButtons;
    m_abButtons = r.buttons;
}

void CRV_DirectInput::PollKeyboard() {
    m_abPrevKeys = m_abKeys;
    // Cleared before the read, so a failed one counts as all keys up and none stays stuck down.
    m_abKeys.fill(0);
    plat::KeyboardReading r;
    if (!m_pDevice->ReadKeyboard(r)) {
        m_pDevice->AcquireKeyboard();
        return;
    }
    m_abKeys = r;
}

void CRV_DirectInput::AcquireAll() {
    if (m_bMouse)
        m_pDevice->AcquireMouse();
    if (m_bKeyboard)
        m_pDevice->AcquireKeyboard();
}

void CRV_DirectInput::UnacquireAll() {
    if (m_bMouse)
        m_pDevice->UnacquireMouse();
    if (m_bKeyboard)
        m_pDevice->UnacquireKeyboard();
}
