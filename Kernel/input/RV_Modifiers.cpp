/*
 * Translates the modifier state that Windows packs into key and mouse messages into the RV_MOD_
 * bits, which give the same keys and buttons other values, so the raw flags cannot be passed
 * through.
 */
#include "Kernel/input/RV_Modifiers.h"

namespace {

// Win32 MK_ flags of a mouse message's wParam.
constexpr uintptr_t kMkLButton = 0x0001;
constexpr uintptr_t kMkRButton = 0x0002;
constexpr uintptr_t kMkShift = 0x0004;
constexpr uintptr_t kMkControl = 0x0008;
constexpr uintptr_t kMkMButton = 0x0010;
// Bit 29 of a key message's lParam: the context code (Alt held).
constexpr intptr_t kContextCodeBit = intptr_t{1} << 29;

} // namespace

int32_t GetKeyModifiers(intptr_t lParam, bool shiftDown, bool ctrlDown) {
    int32_t bits = 0;
    if (shiftDown)
        bits |= RV_MOD_SHIFT;
    if (lParam & kContextCodeBit)
        bits |= RV_MOD_ALT;
    if (ctrlDown)
        bits |= RV_MOD_CTRL;
    return bits;
}

int32_t GetMouseModifiers(uintptr_t wParam, bool altDown) {
    int32_t bits = 0;
    // MK_SHIFT has the value of RV_MOD_CTRL, so each flag is mapped singly: wParam 0x0005 (left
    // button and Shift) gives 0x09.
    if (wParam & kMkShift)
        bits |= RV_MOD_SHIFT;
    if (altDown)
        bits |= RV_MOD_ALT;
    if (wParam & kMkControl)
        bits |= RV_MOD_CTRL;
    if (wParam & kMkLButton)
        bits |= RV_MOD_LBUTTON;
    if (wParam & kMkRButton)
        bits |= RV_MOD_RBUTTON;
    if (wParam & kMkMButton)
        bits |= RV_MOD_MBUTTON;
    return bits;
}
