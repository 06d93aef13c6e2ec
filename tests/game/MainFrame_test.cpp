// The main frame's messages: Windows-shaped messages from a scripted queue into the frame's
// handlers and the input state, activation, the system cursor, closing, and the variable table.
// How SDL events become these messages is the platform's own test (EventTranslator.*).
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tests/game/support/FakeSystem.h"
#include "Kernel/scene/RV_VariableTable.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "Kernel/core/RV_Timer.h"
#include "game/online/RV_SignUp.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "platform/audio/Audio.h"
#include "platform/base/Clock.h"
#include "platform/render/null/NullRenderDevice.h"
#include "platform/window/Keys.h"
#include "platform/window/Messages.h"

namespace {

// An application with its frame, window and input state, and no display.
class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_bPaused = g_bInactive = g_bCursorShownInactive = g_bSystemCursorShown = 0;
        m_pApp = std::make_unique<CRV_Application>(m_system);
        m_pApp->m_pMainFrame = std::make_unique<CRV_GameMainFrame_Child>(m_pApp.get());
        m_pFrame = m_pApp->m_pMainFrame.get();
        ASSERT_TRUE(m_pFrame->CreateMainWindow("velmorin", true, 0, 0, plat::kPictureWidth,
                                               plat::kPictureHeight));
        m_pFrame->m_pInputState = std::make_unique<CRV_InputState>(m_pFrame, nullptr);
        m_pFrame->m_pInputState->SetMessageMode(1);
        m_system.m_log.clear();
    }

    // Queues messages on the scripted pump and hands each to the window procedure as the loop
    // does, so the key state follows the message being handled.
    void Feed(std::initializer_list<plat::WinMessage> messages) {
        for (const plat::WinMessage& m : messages)
            m_input.PostMessage(m);
        plat::WinMessage m;
        while (m_input.PeekMessage(m))
            m_pFrame->WndProc(m);
    }
    void Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
        Feed({{message, wParam, lParam, 0}});
    }
    // A key message packed as Windows packs it: repeat count 1, the extended bit, and the
    // previous-state and transition bits of a release or an auto-repeat.
    void Key(uint32_t vk, uint32_t mods, bool down, bool extended = false, bool repeat = false) {
        uint32_t lParam = 1;
        if (extended)
            lParam |= plat::KF_EXTENDED_BIT;
        if (!down)
            lParam |= 0xC0000000u;
        else if (repeat)
            lParam |= 0x40000000u;
        Feed({{down ? plat::WM_KEYDOWN : plat::WM_KEYUP, vk, static_cast<intptr_t>(lParam), mods}});
    }
    void Motion(uint32_t x, uint32_t y) { Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(x, y)); }
    // `held` is the button mask after the change, as the message carries it.
    void Button(uint32_t message, uint32_t held, uint32_t x, uint32_t y) {
        Send(message, held, plat::MakeLParam(x, y));
    }
    void Wheel(int delta) {
        Send(plat::WM_MOUSEWHEEL, static_cast<uintptr_t>(delta & 0xFFFF) << 16,
             plat::MakeLParam(5, 6));
    }
    void Activate(uintptr_t wParam) { Send(plat::WM_ACTIVATE, wParam); }
    // The codes the input state holds as pressed.
    std::vector<int> StoredKeys() const {
        std::vector<int> codes;
        for (int c = 0; c < 256; ++c)
            if (m_pFrame->m_pInputState->GetKey(c))
                codes.push_back(c);
        return codes;
    }

    FakeSystem m_system;
    std::unique_ptr<CRV_Application> m_pApp;
    CRV_GameMainFrame* m_pFrame = nullptr; // owned by the application
    plat::ScriptedMessagePump m_input;     // what the window sends, in arrival order
};

struct KeyCase {
    const char* what;
    uint32_t vk;
    uint32_t mods; // kMod* bits held
    bool extended;
    std::vector<int> stored; // empty: nothing
};

// System keys (Alt, F10, anything with Alt) and Caps Lock never reach the frame as key messages;
// EventTranslator.KeyDownTable holds those.
TEST_F(FrameFixture, KeyPressesStoreTheGamesCodes) {
    const KeyCase cases[] = {
        {"A", 'A', 0, false, {0x61}},
        {"Shift+A", 'A', plat::kModShift, false, {0x41}},
        {"Z", 'Z', 0, false, {0x7A}},
        {"P pauses as 'p'", 'P', 0, false, {0x70}},
        {"F1", plat::VK_F1, 0, false, {0x90}},
        {"Shift+F1", plat::VK_F1, plat::kModShift, false, {0x70}},
        {"Escape", plat::VK_ESCAPE, 0, false, {0x1B}},
        {"Enter", plat::VK_RETURN, 0, false, {0x0D}},
        {"Pause", plat::VK_PAUSE, 0, false, {0x13}},
        {"digit 1", '1', 0, false, {0x31}},
        {"Ctrl+A", 'A', plat::kModCtrl, false, {0x61}},
        {"Shift+Ctrl+A", 'A', plat::kModShift | plat::kModCtrl, false, {0x41}},
        {"Up arrow (extended)", 0x26, 0, true, {}},
        {"Delete (extended)", 0x2E, 0, true, {}},
        {"keypad Enter (extended)", plat::VK_RETURN, 0, true, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_pFrame->m_pInputState->ClearKeys();
        Key(c.vk, c.mods, true, c.extended);
        EXPECT_EQ(StoredKeys(), c.stored);
        // Released in the same batch: the press still counts for the coming frame.
        Key(c.vk, c.mods, false, c.extended);
        EXPECT_EQ(StoredKeys(), c.stored);
    }
}

TEST_F(FrameFixture, AutoRepeatIsANewPressAndF2TogglesTheCounter) {
    Key('A', 0, true);
    m_pFrame->m_pInputState->ClearKeys();
    EXPECT_TRUE(StoredKeys().empty());
    Key('A', 0, true, false, true);
    EXPECT_EQ(StoredKeys(), std::vector<int>{0x61});
    EXPECT_EQ(m_pFrame->m_pInputState->GetLastKey(), 0x41);

    EXPECT_EQ(m_pFrame->m_bShowFps, 0);
    Key(plat::VK_F2, 0, true);
    EXPECT_EQ(m_pFrame->m_bShowFps, 1);
    Key(plat::VK_F2, 0, true, false, true);
    EXPECT_EQ(m_pFrame->m_bShowFps, 0);
    Key(0x26, 0, true, true); // Up arrow
    EXPECT_EQ(m_pFrame->m_nLastKeyExtended, 0x1000000);
    Key(0x26, 0, false, true);
    EXPECT_EQ(m_pFrame->m_nLastKeyUp, 0x26);
}

struct PointCase {
    uint32_t x, y;  // the message's client coordinates
    int32_t px, py; // the input state's pointer
};

TEST_F(FrameFixture, PointerIsClampedToThePicture) {
    // Captured positions left of or above the window arrive as 0 (EventTranslator.*); far right
    // or below ones as at most 0x7FFF.
    const PointCase cases[] = {
        {0, 0, 0, 0},
        {400, 300, 400, 300},
        {800, 600, 800, 600},
        {801, 601, 800, 600},
        {5000, 9000, 800, 600},
        {0, 0x7FFF, 0, 600},
        {0x7FFF, 0x7FFF, 800, 600},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Motion(c.x, c.y);
        int32_t x = -1, y = -1;
        m_pFrame->m_pInputState->GetPointer(x, y);
        EXPECT_EQ(x, c.px);
        EXPECT_EQ(y, c.py);
    }
    // A message word with the sign bit set is a position left of or above the window; 65000
    // exactly is no exception.
    Motion(65000, 65535);
    int32_t x = -1, y = -1;
    m_pFrame->m_pInputState->GetPointer(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(m_pFrame->m_nMouseX, 65000); // the frame keeps the raw word
}

TEST_F(FrameFixture, ButtonsFollowTheEventStreamAndTheWheelPersists) {
    CRV_InputState& in = *m_pFrame->m_pInputState;
    using plat::MK_LBUTTON, plat::MK_RBUTTON;
    Button(plat::WM_LBUTTONDOWN, MK_LBUTTON, 10, 20);
    EXPECT_EQ(in.GetButton(0), 1);
    EXPECT_EQ(m_pFrame->m_ptLeftDown.x, 10);
    EXPECT_EQ(m_pFrame->m_ptLeftDown.y, 20);
    EXPECT_EQ(m_pFrame->m_nMouseFlags, MK_LBUTTON);
    Button(plat::WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 30, 40);
    EXPECT_EQ(m_pFrame->m_nMouseFlags, MK_LBUTTON | MK_RBUTTON);
    EXPECT_EQ(in.GetButton(1), 1);
    // Releasing the right button keeps the left one down.
    Button(plat::WM_RBUTTONUP, MK_LBUTTON, 31, 41);
    EXPECT_EQ(in.GetButton(0), 1);
    EXPECT_EQ(in.GetButton(1), 0);
    EXPECT_EQ(m_pFrame->m_ptRightUp.x, 31);
    EXPECT_EQ(m_pFrame->m_ptLeftUp.x, 0);
    Button(plat::WM_LBUTTONUP, 0, 12, 22);
    EXPECT_EQ(in.GetButton(0), 0);
    EXPECT_EQ(m_pFrame->m_ptLeftUp.y, 22);
    // The game detects double clicks itself: a second press is a plain press.
    Button(plat::WM_LBUTTONDOWN, MK_LBUTTON, 12, 22);
    EXPECT_EQ(in.GetButton(0), 1);

    Wheel(-2 * plat::WHEEL_DELTA);
    EXPECT_EQ(in.m_nWheel, -240);
    in.ClearKeys();
    EXPECT_EQ(in.m_nWheel, -240);
    Wheel(plat::WHEEL_DELTA);
    EXPECT_EQ(in.m_nWheel, 120);
}

TEST_F(FrameFixture, ActivationPausesOnceAndResumes) {
    plat::ManualClock clock(1000);
    m_pFrame->m_pFrameTimer = std::make_unique<CRV_FrameTimer>(clock);
    CRV_FrameTimer* timer = m_pFrame->m_pFrameTimer.get();
    int updates = 0;
    timer->m_pfnUpdate = [&](int32_t active, float ms) {
        ++updates;
        CRV_GameMainFrame::UpdateThunk(m_pFrame, active, ms);
    };
    timer->Start();
    m_pFrame->m_bBallHeld = 1;
    // Sound pauses with the window and resumes with it (no device: the server still keeps state).
    plat::AudioDeviceFactory oldFactory =
        plat::SetAudioDeviceFactory([](const plat::AudioFormat&) { return nullptr; });
    CRV_SoundCache cache;
    m_pFrame->m_pSoundServer =
        std::make_unique<CRV_SoundServer>(m_pFrame, &cache, RV_SoundTiming{nullptr, {}, false});
    const CRV_SoundServer* sound = m_pFrame->m_pSoundServer.get();

    // Focus lost arrives once per source, as Windows sends both activation messages.
    Activate(plat::WA_INACTIVE);
    Send(plat::WM_ACTIVATEAPP, 0);
    Activate(plat::WA_INACTIVE | (1u << 16)); // minimized
    EXPECT_EQ(m_system.m_log, CallLog{"cursor.show"});
    EXPECT_TRUE(timer->IsPaused());
    EXPECT_EQ(updates, 1); // the pause runs one 10 ms frame
    EXPECT_EQ(m_pApp->m_bActive, 0);
    EXPECT_EQ(g_bPaused, 1);
    EXPECT_EQ(g_bInactive, 1);
    EXPECT_TRUE(sound->IsAllPaused());

    m_system.m_log.clear();
    clock.Advance(5000);
    Activate(plat::WA_ACTIVE);
    EXPECT_FALSE(sound->IsAllPaused());
    m_pFrame->m_pSoundServer.reset();
    plat::SetAudioDeviceFactory(oldFactory);
    EXPECT_EQ(m_system.m_log, (CallLog{"cursor.hide", "cursor.release"}));
    EXPECT_FALSE(timer->IsPaused());
    EXPECT_EQ(m_pApp->m_bActive, 1);
    EXPECT_EQ(g_bPaused, 1); // stays paused until the player resumes
    EXPECT_EQ(m_pFrame->m_bBallHeld, 0);
    EXPECT_EQ(m_system.m_cursor.DisplayCount(), 0);
    // The time away is not a frame.
    float last = -1;
    timer->m_pfnUpdate = [&](int32_t, float ms) { last = ms; };
    clock.Advance(7);
    timer->Tick(1);
    EXPECT_EQ(last, 7.0f);

    // A second activation changes nothing visible.
    m_system.m_log.clear();
    Activate(plat::WA_ACTIVE); // restored
    EXPECT_EQ(m_system.m_log, CallLog{"cursor.release"});

    // Leaving during a won level does not pause the game.
    g_bPaused = 0;
    m_pFrame->m_bLevelWon = 1;
    Activate(plat::WA_INACTIVE);
    EXPECT_EQ(g_bPaused, 0);
    EXPECT_EQ(m_pApp->m_bActive, 0);
}

TEST_F(FrameFixture, TitleBarShowsTheSystemCursorInAWindowOnly) {
    // The pointer leaving for the title bar.
    Send(plat::WM_NCMOUSEMOVE);
    EXPECT_EQ(m_system.m_log, (CallLog{"cursor.show", "cursor.release"}));
    Send(plat::WM_NCMOUSEMOVE);
    Motion(10, 10);
    Motion(11, 11);
    EXPECT_EQ(m_system.m_log, (CallLog{"cursor.show", "cursor.release", "cursor.hide"}));

    m_system.m_log.clear();
    m_pFrame->m_bWindowed = 0;
    Send(plat::WM_NCMOUSEMOVE);
    Motion(12, 12);
    EXPECT_TRUE(m_system.m_log.empty());
}

TEST_F(FrameFixture, ClosingTheWindowEndsTheLoopOnce) {
    CRV_GameWindow* window = m_pFrame->m_hWnd;
    ASSERT_NE(window, nullptr);
    // The platform sends one close however often the system reports it (EventTranslator.*).
    Feed({{plat::WM_CLOSE, 0, 0, 0}, {plat::WM_DESTROY, 0, 0, 0}});
    EXPECT_EQ(m_pFrame->m_hWnd, nullptr);
    EXPECT_EQ(m_pFrame->m_bWindowAlive, 0);
    EXPECT_EQ(m_system.m_log, CallLog{"window.hide"});
    ASSERT_EQ(m_system.m_pump.m_queue.size(), 1u);
    EXPECT_EQ(m_system.m_pump.m_queue.front().message, plat::WM_QUIT);
    EXPECT_EQ(m_system.m_pump.m_queue.front().wParam, 0u);
    // The window object lives on until the application's shutdown.
    EXPECT_EQ(FakeWindow::s_nAlive, 1);
    EXPECT_FALSE(m_pFrame->DestroyMainWindow());
}

TEST_F(FrameFixture, UncoveringTheWindowShowsThePictureAgain) {
    Send(plat::WM_PAINT); // no device yet: nothing to show
    plat::NullRenderDevice device;
    m_pFrame->m_pDevice = &device;
    Send(plat::WM_PAINT);
    EXPECT_EQ(device.presents, 1u);
    m_pFrame->m_pDevice = nullptr;
}

TEST_F(FrameFixture, HideWindowStopsFramesAndShowsTheCursor) {
    m_pFrame->HideWindow();
    EXPECT_EQ(m_pFrame->m_bHidden, 1);
    EXPECT_EQ(m_system.m_log, (CallLog{"window.hide", "cursor.show"}));
    EXPECT_TRUE(m_pFrame->DestroyMainWindow());
    EXPECT_EQ(m_pFrame->m_hWnd, nullptr);
    EXPECT_EQ(m_pFrame->m_bWindowAlive, 0);
}

TEST_F(FrameFixture, BoundVariablesHaveTheirKindsAndOnlyVariablesAnswer) {
    m_pFrame->m_pNameServer = std::make_unique<CRV_NameServer>();
    CRV_NameServer* names = m_pFrame->m_pNameServer.get();
    CRV_NameGroup* forms = names->AddGroup("Forms", "", "\\Forms\\");
    forms->m_nType = NT_FORM;
    names->AddEntry("GameScore", 0, -1, 0); // a form of a variable's name is not a variable
    CRV_NameGroup* vars = names->AddGroup("Variables", "", "");
    vars->m_nType = NT_VARIABLE;
    const char* const kNames[] = {"GameScore", "TempString", "CheckArrows", "FileVersion",
                                  "ls3",       "u10",        "LevelNameStr", "NotAVariable",
                                  "ListBoxVar", "registration"};
    for (const char* n : kNames)
        names->AddEntry(n, 1, -1, 0);
    m_pFrame->m_szFileVersion = "v. 1.0.9";
    static const char* const kStage = "13-18";
    m_pFrame->m_pStageLabels[2] = kStage;
    CRV_PtrArray<char*> players(1, 1);
    m_pFrame->m_pUserNames.reset(&players);
    m_pFrame->BindVariables();
    m_pFrame->m_pUserNames.release(); // the test's own array

    struct Case {
        int entry;
        RV_VariableKind kind;
        const void* address;
        uint32_t capacity; // of a writable text
    };
    const Case cases[] = {
        {0, RV_VariableKind::Int32, &m_pFrame->m_nGameScore, 0},
        {1, RV_VariableKind::String, m_pFrame->m_szTempString, 256},
        {2, RV_VariableKind::Byte, &m_pFrame->m_bArrows, 0},
        {3, RV_VariableKind::Text, m_pFrame->m_szFileVersion.c_str(), 0}, // read-only
        {4, RV_VariableKind::Text, kStage, 0},                            // read-only
        {5, RV_VariableKind::String, m_pFrame->m_HallName[9], 128},
        {6, RV_VariableKind::None, nullptr, 0}, // no level text at start-up
        {7, RV_VariableKind::None, nullptr, 0}, // not a name the game binds
        {8, RV_VariableKind::StringList, &players, 0},
        {9, RV_VariableKind::Byte, &RV_GetSignUpState().bNotSignedUp, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kNames[c.entry]);
        const RV_Variable* v = m_pFrame->GetVariables()->Find(MakeResourceID(1, uint32_t(c.entry)));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->kind, c.kind);
        EXPECT_EQ(v->pAddress, c.address);
        if (c.kind == RV_VariableKind::String) {
            EXPECT_EQ(v->nCapacity, c.capacity);
        }
        EXPECT_EQ(m_pFrame->GetVariable(MakeResourceID(1, uint32_t(c.entry))), c.address);
    }
    // A read-only text is never handed out as writable.
    uint32_t capacity = 0;
    EXPECT_EQ(m_pFrame->GetVariables()->GetString(MakeResourceID(1, 3), capacity, "test"), nullptr);
    EXPECT_EQ(m_pFrame->GetVariable(RV_NONE_ID), nullptr);
    EXPECT_EQ(m_pFrame->GetVariable(MakeResourceID(0, 0)), nullptr); // a form
    EXPECT_EQ(m_pFrame->GetVariable(MakeResourceID(1, 99)), nullptr); // no such entry
    EXPECT_EQ(m_pFrame->GetVariable(MakeResourceID(7, 0)), nullptr);  // no such group
}

} // namespace

TEST_F(FrameFixture, FindObjectByTagWalksTheListsInOrder) {
    // Two nations; the tags as a level would give them (-1 = untagged).
    const int32_t tags[2][3] = {{-1, 4, 7}, {7, 9, -1}};
    CRV_ObjectList lists[2] = {CRV_ObjectList(m_pFrame), CRV_ObjectList(m_pFrame)};
    CRV_ObjectList* table[2] = {&lists[0], &lists[1]};
    CRV_GameObject* made[2][3] = {};
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 3; ++i) {
            made[l][i] = new CRV_GameObject(nullptr, nullptr, m_pFrame);
            made[l][i]->SetBlockInt(CRV_GameObject::W_TAG, tags[l][i]);
            ASSERT_TRUE(lists[l].Push(made[l][i]));
        }
    m_pFrame->m_pObjectLists = table;
    m_pFrame->m_nObjectListCount = 2;

    const struct {
        int32_t tag;
        CRV_GameObject* expected;
    } cases[] = {
        {7, made[0][2]},  // the first list wins over the second
        {9, made[1][1]},  // found in the second list
        {-1, made[0][0]}, // the first untagged object
        {5, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_pFrame->FindObjectByTag(c.tag), c.expected) << c.tag;

    // The scene reaches the same lists by index, and nothing past them.
    EXPECT_EQ(m_pFrame->GetObjectListCount(), 2);
    EXPECT_EQ(m_pFrame->GetObjectList(1), &lists[1]);
    EXPECT_EQ(m_pFrame->GetObjectList(2), nullptr);
    EXPECT_EQ(m_pFrame->GetObjectList(-1), nullptr);
    EXPECT_EQ(m_pFrame->GetAutomat(0), nullptr);
    EXPECT_EQ(m_pFrame->GetSceneGraphics(), nullptr); // no resource hub yet

    m_pFrame->m_pObjectLists = nullptr;
    m_pFrame->m_nObjectListCount = 0;
    EXPECT_EQ(m_pFrame->FindObjectByTag(7), nullptr);
}

TEST_F(FrameFixture, StartRunsFramesThroughTheFrameTimer) {
    m_pFrame->Start();
    ASSERT_NE(m_pFrame->m_pFrameTimer, nullptr);
    EXPECT_TRUE(m_pFrame->m_pFrameTimer->IsRunning());
    EXPECT_TRUE(m_pFrame->m_pFrameTimer->m_pfnUpdate);
}

TEST_F(FrameFixture, AFailureOnTheSoundWorkerIsRaisedByTheNextFrame) {
    plat::AudioDeviceFactory oldFactory =
        plat::SetAudioDeviceFactory([](const plat::AudioFormat&) { return nullptr; });
    CRV_SoundCache cache;
    RV_SoundTiming timing;
    timing.sleep = [](uint32_t) {
        throw CRV_FatalExeption(__FILE__, __LINE__, "stream lost", nullptr, true, false);
    };
    m_pFrame->m_pSoundServer = std::make_unique<CRV_SoundServer>(m_pFrame, &cache, timing);
    bool raised = false;
    for (int i = 0; i < 500 && !raised; ++i) {
        try {
            m_pFrame->Update(1, 10.0f);
            plat::SleepMs(5);
        } catch (const CRV_FatalExeption& e) {
            raised = *e.m_szMessage == "stream lost";
        }
    }
    EXPECT_TRUE(raised);
    m_pFrame->m_pSoundServer.reset();
    plat::SetAudioDeviceFactory(oldFactory);
}
