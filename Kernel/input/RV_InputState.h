#pragma once
// The one place the game reads input from. In message mode (windowed) it answers from what the
// window's messages stored; in device mode (full screen) from the polled devices.
#include <array>
#include <cstdint>

class CRV_DirectInput;
class CRV_FrameHost;

class CRV_InputState {
public:
    // The frame is not kept.
    CRV_InputState(CRV_FrameHost* frame, CRV_DirectInput* directInput);

    // A key-down stays stored until the next ClearKeys, even when its key-up arrives first: the
    // update that follows must see every key pressed since the one before.
    void SetKey(int32_t code, int32_t value);
    // From the device: the DirectInput key code's held state; else the message table.
    int32_t GetKey(int32_t code, bool fromDevice = false) const;
    void ClearKeys();
    // Takes a key out of the message table even when it was pressed this frame, so that no later
    // reader in the same update sees it.
    void ConsumeKey(int32_t code);

    void SetPointer(int32_t x, int32_t y);
    void GetPointer(int32_t& x, int32_t& y) const;
    int32_t GetPointerAxis(uint8_t axis) const;
    int32_t GetDelta(uint8_t axis) const;
    void GetPointerDelta(int32_t& dx, int32_t& dy) const;
    // Nonzero when down: 1 in message mode, 0x80 in device mode. Unknown buttons read 0.
    int32_t GetButton(uint8_t button) const;

    void SetMessageMode(int32_t flag);
    bool IsMessageMode() const { return m_bMessageMode != 0; }
    void SetButton(uint8_t button, int32_t value);
    void SetWheel(int32_t value) { m_nWheel = value; }
    void SetLastKey(uint8_t key) { m_nLastKey = key; }
    uint8_t GetLastKey() const { return m_nLastKey; }

    CRV_DirectInput* m_pDirectInput;
    std::array<int32_t, 256> m_anKeys{};
    std::array<int32_t, 3> m_anButtons{};
    int32_t m_bMessageMode = 0;
    uint8_t m_nLastKey = 0;
    int32_t m_nPointerX = 0, m_nPointerY = 0;
    int32_t m_nPrevPointerX = 0, m_nPrevPointerY = 0;
    int32_t m_nWheel = 0;

private:
    std::array<bool, 256> m_abPressedThisFrame{};
};
