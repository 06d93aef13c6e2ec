/*
 * Answers input queries from one of two sources: values handed in through the Set calls, or the
 * polled device. Message mode, or the lack of a device, picks the first for pointer, movement and
 * buttons; for keys the caller picks with each query. ClearKeys drops the key presses gathered for
 * a frame, so it has to run after the frame has read them.
 */
#include "Kernel/input/RV_InputState.h"

#include "Kernel/input/RV_DirectInput.h"

CRV_InputState::CRV_InputState(CRV_FrameHost*, CRV_DirectInput* directInput)
    : m_pDirectInput(directInput) {}

// A press is latched until ClearKeys or ConsumeKey: pressing and releasing 0x41 within one frame
// still reads as pressed. Only the low byte of the code counts, so 0x141 is the same key as 0x41.
void CRV_InputState::SetKey(int32_t code, int32_t value) {
    const uint8_t i = static_cast<uint8_t>(code & 0xFF);
    if (value) {
        m_abPressedThisFrame[i] = true;
        m_anKeys[i] = value;
    } else if (!m_abPressedThisFrame[i]) {
        m_anKeys[i] = 0;
    }
}

int32_t CRV_InputState::GetKey(int32_t code, bool fromDevice) const {
    if (fromDevice)
        return m_pDirectInput ? m_pDirectInput->IsKeyDown(static_cast<uint8_t>(code & 0xFF)) : 0;
    return m_anKeys[code & 0xFF];
}

void CRV_InputState::ClearKeys() {
    m_anKeys.fill(0);
    m_abPressedThisFrame.fill(false);
}

void CRV_InputState::ConsumeKey(int32_t code) {
    const uint8_t i = static_cast<uint8_t>(code & 0xFF);
    m_anKeys[i] = 0;
    m_abPressedThisFrame[i] = false;
}

void CRV_InputState::SetPointer(int32_t x, int32_t y) {
    m_nPrevPointerX = m_nPointerX;
    m_nPrevPointerY = m_nPointerY;
    m_nPointerX = x;
    m_nPointerY = y;
}

void CRV_InputState::GetPointer(int32_t& x, int32_t& y) const {
    if (m_bMessageMode || !m_pDirectInput) {
        x = m_nPointerX;
        y = m_nPointerY;
    } else {
        m_pDirectInput->GetCursor(x, y);
    }
}

int32_t CRV_InputState::GetPointerAxis(uint8_t axis) const {
    if (!m_bMessageMode && m_pDirectInput)
        return m_pDirectInput->GetCursorAxis(axis);
    return axis == 1 ? m_nPointerX : axis == 2 ? m_nPointerY : 0;
}

int32_t CRV_InputState::GetDelta(uint8_t axis) const {
    if (!m_bMessageMode && m_pDirectInput)
        return m_pDirectInput->GetMouseDelta(axis);
    switch (axis) {
    case 1:
        // The difference between the last two SetPointer calls: x going from 100 to 110 gives 10,
        // on each query until the next call.
        return m_nPointerX - m_nPrevPointerX;
    case 2:
        return m_nPointerY - m_nPrevPointerY;
    case 3:
        return m_nWheel;
    default:
        return 0;
    }
}

void CRV_InputState::GetPointerDelta(int32_t& dx, int32_t& dy) const {
    dx = GetDelta(1);
    dy = GetDelta(2);
}

// The device path gives 0 or 0x80, the other whatever SetButton stored, so callers should test for
// non-zero.
int32_t CRV_InputState::GetButton(uint8_t button) const {
    if (!m_bMessageMode && m_pDirectInput)
        return m_pDirectInput->GetButton(button) & 0x80;
    return button < m_anButtons.size() ? m_anButtons[button] : 0;
}

void CRV_InputState::SetMessageMode(int32_t flag) {
    if (flag) {
        if (m_pDirectInput)
            m_pDirectInput->UnacquireAll();
        m_bMessageMode = flag;
    } else {
        if (m_pDirectInput)
            m_pDirectInput->AcquireAll();
        m_bMessageMode = 0;
    }
}

void CRV_InputState::SetButton(uint8_t button, int32_t value) {
    if (button < m_anButtons.size())
        m_anButtons[button] = value;
}
