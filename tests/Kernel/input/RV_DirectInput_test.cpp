/*
 * Drives CRV_DirectInput and CRV_InputState with a scripted device in place of real hardware. A
 * test scripts a mouse or keyboard sample, Poll turns it into cursor, delta, button and key state,
 * and the getters are then checked. CRV_InputState sits on top and answers from window messages or
 * from the polled device, depending on SetMessageMode. Counters on the device show the acquire and
 * unacquire calls, which the getters can't reveal.
 */
#include <gtest/gtest.h>

#include "Kernel/input/RV_DirectInput.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/input/RV_InputState.h"

namespace {

using Mouse = plat::ScriptedPolledInput::Mouse;
using Keyboard = plat::ScriptedPolledInput::Keyboard;

struct Fixture {
    // Not an owner: it is taken before the unique_ptr moves into input, so it is valid only while
    // input keeps the device alive.
    plat::ScriptedPolledInput* device;
    std::unique_ptr<CRV_DirectInput> input;
    Fixture() {
        auto d = std::make_unique<plat::ScriptedPolledInput>();
        device = d.get();
        input = std::make_unique<CRV_DirectInput>(std::move(d));
        input->Init();
        input->CreateMouse();
        input->CreateKeyboard();
        // Starting at 0,0 makes the first expected cursor position equal to the first scripted
        // movement.
        input->SetCursor(0, 0);
        input->SetBounds(0, 0, 800, 600);
    }
};

TEST(CRV_DirectInput, InitFailuresAreFatalWithTheDriverText) {
    const struct {
        plat::InputInitResult result;
        const char* message;
    } cases[] = {
        {plat::InputInitResult::NoLibrary, "Can't load DInput8.DLL"},
        {plat::InputInitResult::NoEntryPoint, "Can't find proc address DirectInput8Create"},
        {plat::InputInitResult::CreateFailed, "Can't create and initialize DirectInput"},
    };
    for (const auto& c : cases) {
        auto d = std::make_unique<plat::ScriptedPolledInput>();
        // Must be set before the move below, because this test keeps no other pointer to the
        // device.
        d->m_initResult = c.result;
        CRV_DirectInput input(std::move(d));
        try {
            input.Init();
            // Reached only if Init returns normally; without it a missing exception would go
            // unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const CRV_FatalExeption& e) {
            EXPECT_EQ(*e.m_szMessage, c.message);
            EXPECT_STREQ(e.m_szUserText, "Unable to initialize DirectX drivers.");
            EXPECT_EQ(e.m_bReport, 1);
            EXPECT_EQ(e.m_bSecondFlag, 1);
            EXPECT_STREQ(e.m_szModule, "RV_DirectInput.cpp");
        }
    }
}

TEST(CRV_DirectInput, PollClampAndSetCursorTable) {
    Fixture f;
    struct Step {
        const char* name;
        Mouse mouse;
        int setX, setY; // SetCursor instead of a poll when setX >= -1000
        int x, y;       // cursor after
        int dz;
    };
    // The steps share one fixture, so each starts at the cursor the last one left. A poll keeps
    // the cursor within 0..799 and 0..599: 10 + 5000 ends at 799. SetCursor accepts the edge
    // 800,600 itself, and when one coordinate is out of range it changes neither, so 801,10 leaves
    // 799,599.
    const Step steps[] = {
        {"move", {10, 20, 0, {}, false}, -9999, 0, 10, 20, 0},
        {"far right and down stops one short of the bounds",
         {5000, 5000, 0, {}, false},
         -9999,
         0,
         799,
         599,
         0},
        {"far left and up", {-9000, -9000, 240, {}, false}, -9999, 0, 0, 0, 240},
        {"SetCursor takes the edges", {0, 0, 0, {}, false}, 800, 600, 800, 600, 0},
        {"a poll clamps them again", {0, 0, 0, {}, false}, -9999, 0, 799, 599, 0},
        {"SetCursor outside is ignored", {0, 0, 0, {}, false}, 801, 10, 799, 599, 0},
        {"SetCursor below zero is ignored", {0, 0, 0, {}, false}, -1, 10, 799, 599, 0},
        {"a failed read changes nothing", {300, 300, 0, {}, true}, -9999, 0, 799, 599, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.setX > -1000) {
            f.input->SetCursor(s.setX, s.setY);
        } else {
            f.device->Script(s.mouse);
            f.input->Poll();
        }
        int x, y;
        f.input->GetCursor(x, y);
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
        if (s.setX <= -1000) {
            EXPECT_EQ(f.input->GetMouseDelta(3), s.dz);
        }
    }
    // The failed read acquired the mouse again.
    EXPECT_EQ(f.device->m_nMouseAcquires, 1);
    // Axes count from 1 as x, y and wheel. The wheel has no cursor position: it reads 0 although
    // an earlier step moved it by 240.
    EXPECT_EQ(f.input->GetCursorAxis(1), 799);
    EXPECT_EQ(f.input->GetCursorAxis(2), 599);
    EXPECT_EQ(f.input->GetCursorAxis(3), 0);
}

TEST(CRV_DirectInput, KeysAndButtonsKeepThePreviousPoll) {
    Fixture f;
    f.device->Script(Mouse{0, 0, 0, {0, 7}, false});
    f.device->Script(Keyboard{{plat::DIK_ESCAPE, plat::DIK_RETURN}, false});
    f.input->Poll();
    EXPECT_EQ(f.input->IsKeyDown(plat::DIK_ESCAPE), 1);
    EXPECT_EQ(f.input->IsKeyDown(plat::DIK_SPACE), 0);
    // Buttons keep the raw 0x80, whereas IsKeyDown gives 1. Index 7 is still a real button; 8 and
    // 255 must read as 0, not as memory beyond the buttons.
    EXPECT_EQ(f.input->GetButton(0), 0x80);
    EXPECT_EQ(f.input->GetButton(7), 0x80);
    EXPECT_EQ(f.input->GetButton(8), 0);
    EXPECT_EQ(f.input->GetButton(255), 0);

    f.device->Script(Keyboard{{}, true}); // a failed read leaves no key down
    f.input->Poll();
    EXPECT_EQ(f.input->IsKeyDown(plat::DIK_ESCAPE), 0);
    // Poll saves the old state before it reads the new one, so the first poll's presses are still
    // found here even though the keyboard read failed.
    EXPECT_EQ(f.input->m_abPrevKeys[plat::DIK_ESCAPE], 0x80);
    EXPECT_EQ(f.input->m_abPrevButtons[0], 0x80);
    EXPECT_EQ(f.input->GetButton(0), 0);
    EXPECT_EQ(f.device->m_nKeyboardAcquires, 1);
}

TEST(CRV_DirectInput, AbsentDevicesAreNotPolled) {
    auto d = std::make_unique<plat::ScriptedPolledInput>();
    d->m_bKeyboardCreatable = false;
    auto* device = d.get();
    CRV_DirectInput input(std::move(d));
    input.Init();
    input.CreateMouse();
    input.CreateKeyboard();
    EXPECT_EQ(input.m_bKeyboard, 0);
    // Scripted although there is no keyboard: if Poll read it anyway, Escape would show as down.
    device->Script(Keyboard{{plat::DIK_ESCAPE}, false});
    input.Poll();
    EXPECT_EQ(input.IsKeyDown(plat::DIK_ESCAPE), 0);
    input.AcquireAll();
    input.UnacquireAll();
    // The mouse count proves that AcquireAll did run, so the zero keyboard counts mean that the
    // absent device was skipped.
    EXPECT_EQ(device->m_nMouseAcquires, 1);
    EXPECT_EQ(device->m_nKeyboardAcquires, 0);
    EXPECT_EQ(device->m_nKeyboardUnacquires, 0);
}

TEST(CRV_InputState, MessageKeysLastUntilCleared) {
    Fixture f;
    CRV_InputState state(nullptr, f.input.get());
    state.SetMessageMode(1);
    // Entering message mode releases the polled mouse.
    EXPECT_EQ(f.device->m_nMouseUnacquires, 1);

    state.SetKey(0x161, 1); // only the low byte counts
    EXPECT_EQ(state.GetKey(0x61), 1);
    state.ClearKeys();
    EXPECT_EQ(state.GetKey(0x61), 0); // still held, but no new key-down: 0 in the next update
    state.SetKey(0x61, 1);            // auto-repeat
    EXPECT_EQ(state.GetKey(0x61), 1);
    state.ClearKeys();

    // Down and up between two updates: the update still sees the press.
    state.SetKey(0x61, 1);
    state.SetKey(0x61, 0);
    EXPECT_EQ(state.GetKey(0x61), 1);
    state.ClearKeys();
    state.SetKey(0x61, 0);
    EXPECT_EQ(state.GetKey(0x61), 0);

    // The device flag reads the polled keyboard in either mode.
    f.device->Script(Keyboard{{plat::DIK_RETURN}, false});
    f.input->Poll();
    EXPECT_EQ(state.GetKey(plat::DIK_RETURN, true), 1);
    // Without the device flag, message mode looks only at keys given to SetKey, and Return came
    // from the poll alone.
    EXPECT_EQ(state.GetKey(plat::DIK_RETURN), 0);
}

TEST(CRV_InputState, ButtonsByMode) {
    Fixture f;
    CRV_InputState state(nullptr, f.input.get());
    f.device->Script(Mouse{0, 0, 0, {0}, false});
    f.input->Poll();

    state.SetMessageMode(1);
    state.SetButton(0, 1);
    state.SetButton(7, 1); // ignored
    // Both sources are filled before the loop and must survive the mode switches. Button 0 is held
    // in both, yet reads as 1 from messages and as the raw 0x80 from the device.
    const struct {
        bool messageMode;
        uint8_t button;
        int value;
    } cases[] = {{true, 0, 1},     {true, 1, 0},  {true, 2, 0},  {true, 3, 0},   {true, 255, 0},
                 {false, 0, 0x80}, {false, 1, 0}, {false, 8, 0}, {false, 255, 0}};
    for (const auto& c : cases) {
        state.SetMessageMode(c.messageMode ? 1 : 0);
        EXPECT_EQ(state.GetButton(c.button), c.value)
            << (c.messageMode ? "message " : "device ") << int(c.button);
    }
    // Four rows ask for device mode, and each request acquires the mouse, even when the mode was
    // already set by the row before.
    EXPECT_EQ(f.device->m_nMouseAcquires, 4); // each switch to device mode
}

TEST(CRV_InputState, PointerDeltaAndWheelPersistence) {
    Fixture f;
    CRV_InputState state(nullptr, f.input.get());
    state.SetMessageMode(1);
    state.SetPointer(100, 200);
    // The delta is this position minus the previous one: 130 - 100 = 30 and 190 - 200 = -10.
    state.SetPointer(130, 190);
    state.SetWheel(-120);
    for (int frame = 0; frame < 3; ++frame) {
        // Clears keys only; the pointer deltas and the wheel must come through it unchanged in
        // every frame.
        state.ClearKeys();
        EXPECT_EQ(state.GetDelta(1), 30);
        EXPECT_EQ(state.GetDelta(2), -10);
        EXPECT_EQ(state.GetDelta(3), -120); // until someone zeroes it
        EXPECT_EQ(state.GetDelta(4), 0);
    }
    int x, y;
    state.GetPointer(x, y);
    EXPECT_EQ(x, 130);
    EXPECT_EQ(y, 190);
    EXPECT_EQ(state.GetPointerAxis(2), 190);

    state.SetMessageMode(0);
    f.device->Script(Mouse{7, 9, 360, {}, false});
    f.input->Poll();
    // The cursor was at 0,0 before this poll, so the movement 7,9 is both the delta and the new
    // position. The message pointer 130,190 no longer counts.
    EXPECT_EQ(state.GetDelta(1), 7);
    EXPECT_EQ(state.GetDelta(3), 360);
    state.GetPointer(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    EXPECT_EQ(state.GetPointerAxis(1), 7);
}

} // namespace
