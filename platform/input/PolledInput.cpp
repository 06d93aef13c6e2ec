/*
 * Turns key presses, pointer events and prepared readings into one state per read. Both queues
 * fill between reads and each Read takes only part of the backlog, so a burst is spread over
 * several frames. The scripted device either drains its pointer queue or pops one prepared reading
 * per call.
 */
#include "platform/input/PolledInput.h"

namespace plat {

void PressQueue::Press(int index) {
    // The bounds check also makes the narrowing to a byte lossless.
    if (index >= 0 && index < kKeys && m_pending.size() < kMaxPending)
        m_pending.push_back(static_cast<uint8_t>(index));
}

void PressQueue::Read(std::array<uint8_t, kKeys>& state) {
    std::array<bool, kKeys> queued{};
    for (uint8_t k : m_pending)
        queued[k] = true;
    // A key whose press is still waiting is not down yet, whatever it is now.
    for (int k = 0; k < kKeys; ++k)
        if (queued[k])
            state[k] = 0;
    if (!m_pending.empty()) {
        const uint8_t front = m_pending.front();
        // Two quick presses of one key take three reads: down, up, down. The second read finds the
        // key shown down, so it leaves the press queued and the key at 0.
        if (!m_shownDown[front]) {
            state[front] = 0x80;
            m_pending.pop_front();
        }
        // else: shown up this once, the edge before its next press.
    }
    // Recorded after the queue has altered the state, because the next read must compare with what
    // the caller was shown, not with the physical key.
    for (int k = 0; k < kKeys; ++k)
        m_shownDown[k] = state[k] != 0;
}

void PressQueue::Clear() {
    m_pending.clear();
    m_shownDown.fill(false);
}

void MouseEventQueue::Move(int x, int y) {
    // Moves between two button events make one: only where the pointer ended up counts.
    if (!m_pending.empty() && m_pending.back().button < 0) {
        m_pending.back().x = x;
        m_pending.back().y = y;
        return;
    }
    if (m_pending.size() < kMaxPending)
        m_pending.push_back({-1, false, x, y});
}

void MouseEventQueue::Button(int index, bool down, int x, int y) {
    if (index >= 0 && index < kButtons && m_pending.size() < kMaxPending)
        m_pending.push_back({index, down, x, y});
}

void MouseEventQueue::Read(int& x, int& y, std::array<uint8_t, kButtons>& buttons) {
    bool taken = false;
    while (!m_pending.empty()) {
        const Event e = m_pending.front();
        // After Move(10, 10) and a press there, the first read returns the place with the button
        // up and the second returns 0x80.
        if (e.button >= 0 && taken)
            break; // the frame before shows the pointer where the button goes down or up
        m_pending.pop_front();
        taken = true;
        m_x = e.x;
        m_y = e.y;
        if (e.button >= 0) {
            m_buttons[size_t(e.button)] = e.down ? 0x80 : 0;
            break;
        }
    }
    x = m_x;
    y = m_y;
    buttons = m_buttons;
}

void MouseEventQueue::Reset(int x, int y) {
    m_pending.clear();
    m_x = x;
    m_y = y;
    m_buttons.fill(0);
}

bool ScriptedPolledInput::ReadMouse(MouseReading& out) {
    if (m_bEvents) {
        out = MouseReading{};
        out.hasPosition = true;
        m_events.Read(out.x, out.y, out.buttons);
        out.dx = out.x - m_nLastX;
        out.dy = out.y - m_nLastY;
        m_nLastX = out.x;
        m_nLastY = out.y;
        return true;
    }
    Mouse m;
    if (!m_mouse.empty()) {
        m = m_mouse.front();
        m_mouse.pop_front();
    }
    // A failing entry has already left the queue, so the next call goes on to the following one.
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
