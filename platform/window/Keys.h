#pragma once
// The physical keys of the keyboard as Windows names them: the virtual-key code a key message
// carries, the scan code and extended bit of its lParam, and the DirectInput key code that the
// device keyboard is indexed by. Keys are found by SDL scancode, so the layout does not matter.
#include <cstdint>

namespace plat {

struct KeyCode {
    uint8_t vk = 0;        // virtual-key code (wParam of WM_KEYDOWN/WM_KEYUP)
    uint8_t scan = 0;      // keyboard scan code (bits 16-23 of lParam)
    bool extended = false; // bit 24 of lParam
    uint8_t dik = 0;       // DirectInput key code (DIK_*)
};

// False for keys that have no Windows code.
bool LookupKey(int sdlScancode, KeyCode& out);

// The SDL scancode of a DirectInput key code, or 0 when none.
int ScancodeFromDik(uint8_t dik);

// A few virtual-key and DirectInput codes that code outside the table names.
inline constexpr uint8_t VK_BACK = 0x08;
inline constexpr uint8_t VK_TAB = 0x09;
inline constexpr uint8_t VK_RETURN = 0x0D;
inline constexpr uint8_t VK_SHIFT = 0x10;
inline constexpr uint8_t VK_CONTROL = 0x11;
inline constexpr uint8_t VK_MENU = 0x12;
inline constexpr uint8_t VK_PAUSE = 0x13;
inline constexpr uint8_t VK_ESCAPE = 0x1B;
inline constexpr uint8_t VK_F1 = 0x70;
inline constexpr uint8_t VK_F2 = 0x71;
inline constexpr uint8_t VK_F10 = 0x79;
inline constexpr uint8_t DIK_ESCAPE = 0x01;
inline constexpr uint8_t DIK_RETURN = 0x1C;
inline constexpr uint8_t DIK_SPACE = 0x39;

} // namespace plat
