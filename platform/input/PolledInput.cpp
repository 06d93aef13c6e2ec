#include "platform/input/PolledInput.h"

namespace plat {

void PressLatch::Press(int index) {
    if (index >= 0 && index < kKeys && m_pending[index] < kMaxPending)
        ++m_pending[index];
}

bool PressLatch::Read(int index, bool held) {
    if (index < 0 || index >= kKeys)
        return held;
    bool down = held;
    if (m_pending[index] > 0) {
        if (m_shownDown[index]) {
            down = false; // the edge before the next press
        } else {
            --m_pending[index];
            down = true;
        }
    }
    m_shownDown[index] = down;
    return down;
}

void PressLatch::Clear() {
    m_pending.fill(0);
    m_shownDown.fill(false);
}

bool ScriptedPolledInput::ReadMouse(MouseReading& out) {
    Mouse m;
    if (!m_mouse.empty()) {
        m = m_mouse.front();
        m_mouse.pop_front();
    }
    if (m.fails)
        return false;
    out = MouseReading{};
    out.dx = m.dx;
    out.dy = m.dy;
    out.dz = m.dz;
    for (int b : m.held)
        if (b >= 0 && b < static_cast<int>(out.buttons.size()))
            out.buttons[b] = 0x80;
    return true;
}

bool ScriptedPolledInput::ReadKeyboard(KeyboardReading& out) {
    Keyboard k;
    if (!m_keyboard.empty()) {
        k = m_keyboard.front();
        m_keyboard.pop_front();
    }
    if (k.fails)
        return false;
    out.fill(0);
    for (uint8_t code : k.held)
        out[code] = 0x80;
    return true;
}

} // namespace plat
