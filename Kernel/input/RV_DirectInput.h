#pragma once
// The polled mouse and keyboard of full-screen play: movement, the wrapper's own cursor clamped to
// a bounds rectangle, and the current and previous button and key bytes (bit 7 = down; keys
// indexed by DirectInput key code).
#include <array>
#include <cstdint>
#include <memory>

#include "platform/input/PolledInput.h"
#include "platform/window/Keys.h" // DIK_ and VK_ codes

class CRV_DirectInput {
public:
    // Without a device the SDL mouse and keyboard are used.
    explicit CRV_DirectInput(std::unique_ptr<plat::PolledInput> device = nullptr);
    virtual ~CRV_DirectInput();
    CRV_DirectInput(const CRV_DirectInput&) = delete;
    CRV_DirectInput& operator=(const CRV_DirectInput&) = delete;

    // Throws CRV_FatalExeption when the input system cannot be started.
    void Init();
    // A device that cannot be created is simply absent.
    void CreateMouse();
    void CreateKeyboard();
    // No game controller is supported: it stays absent.
    void CreateJoystick();

    void SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Moves the cursor only when (x, y) lies within the bounds, edges included.
    void SetCursor(int32_t x, int32_t y);
    void GetCursor(int32_t& x, int32_t& y) const;
    int32_t GetCursorAxis(uint8_t axis) const; // 1 x, 2 y, else 0
    int32_t GetMouseDelta(uint8_t axis) const; // 1 x, 2 y, 3 wheel, else 0
    int32_t IsKeyDown(uint8_t scanCode) const; // 1 when down at the last poll
    uint8_t GetButton(uint8_t button) const;   // the current button byte; 0 beyond the eighth

    void Poll();
    void PollMouse();
    void PollKeyboard();
    void PollJoystick() {}
    void AcquireAll();
    void UnacquireAll();

    plat::PolledInput& Device() { return *m_pDevice; }

    uint8_t m_bMouse = 0;
    uint8_t m_bKeyboard = 0;
    uint8_t m_bJoystick = 0;
    int32_t m_nDeltaX = 0, m_nDeltaY = 0, m_nDeltaZ = 0;
    int32_t m_nCursorX = 0, m_nCursorY = 0;
    struct {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    } m_rcBounds;
    std::array<uint8_t, 8> m_abButtons{};
    std::array<uint8_t, 8> m_abPrevButtons{};
    plat::KeyboardReading m_abKeys{};
    plat::KeyboardReading m_abPrevKeys{};

private:
    std::unique_ptr<plat::PolledInput> m_pDevice;
};
