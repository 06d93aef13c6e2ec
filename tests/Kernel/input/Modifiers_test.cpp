/*
 * Runs tables of Win32 message parameters through the two functions that turn them into RV_MOD_
 * bits. For keys, Alt comes from lParam while Shift and Ctrl are passed in; for the mouse, the
 * buttons, Shift and Ctrl come from wParam and Alt is passed in.
 */
#include "Kernel/input/RV_Modifiers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Modifiers, KeyAndMouseMessagesGiveTheEngineBits) {
    struct KeyCase {
        // Bit 29 carries Alt: 0x201E0001 has it set, while 0xC01E0001 sets only bits 31 and 30 and
        // must not give RV_MOD_ALT.
        intptr_t lParam;
        bool shift, ctrl;
        int32_t bits;
    } keys[] = {
        {0x001E0001, false, false, 0},
        {0x001E0001, true, false, RV_MOD_SHIFT},
        {0x201E0001, false, false, RV_MOD_ALT}, // context code: Alt held
        {0x201E0001, true, true, RV_MOD_SHIFT | RV_MOD_ALT | RV_MOD_CTRL},
        {static_cast<intptr_t>(0xC01E0001u), false, true, RV_MOD_CTRL}, // other high bits
    };
    for (const KeyCase& c : keys)
        EXPECT_EQ(GetKeyModifiers(c.lParam, c.shift, c.ctrl), c.bits) << std::hex << c.lParam;

    // Win32 MK_ values: LBUTTON 1, RBUTTON 2, SHIFT 4, CONTROL 8, MBUTTON 0x10.
    struct MouseCase {
        uintptr_t wParam;
        bool alt;
        int32_t bits;
    } mice[] = {
        {0x00, false, 0},
        {0x01, false, RV_MOD_LBUTTON},
        {0x02, false, RV_MOD_RBUTTON},
        {0x04, false, RV_MOD_SHIFT},
        {0x08, false, RV_MOD_CTRL},
        {0x10, false, RV_MOD_MBUTTON},
        {0x00, true, RV_MOD_ALT},
        {0x1F, true, 0x3F},
        {0x60, false, 0}, // XBUTTON flags are not engine modifiers
    };
    for (const MouseCase& c : mice)
        EXPECT_EQ(GetMouseModifiers(c.wParam, c.alt), c.bits) << std::hex << c.wParam;
}

} // namespace
