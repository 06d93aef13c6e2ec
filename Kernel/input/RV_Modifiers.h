#pragma once
// Modifier bits of key and mouse messages, as the frame's key and mouse handlers get them.
#include <cstdint>

// Modifier bits handed to the frame's key and mouse handlers.
enum RV_Modifier : int32_t {
    RV_MOD_SHIFT = 0x01,
    RV_MOD_ALT = 0x02,
    RV_MOD_CTRL = 0x04,
    RV_MOD_LBUTTON = 0x08,
    RV_MOD_RBUTTON = 0x10,
    RV_MOD_MBUTTON = 0x20,
};

// Modifiers of a key message: Shift and Ctrl from the key states when the message was queued,
// Alt from bit 29 (the context code) of its lParam.
int32_t GetKeyModifiers(intptr_t lParam, bool shiftDown, bool ctrlDown);
// Modifiers of a mouse message: Shift, Ctrl and the buttons from the MK_ flags of its wParam,
// Alt from the key state when the message was queued.
int32_t GetMouseModifiers(uintptr_t wParam, bool altDown);
