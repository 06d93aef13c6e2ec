// Control base, button and check box: the mouse state machine, double clicks, fades, frame
// choice, and the control record read from hand-built bytes.
#include <gtest/gtest.h>

#include "Kernel/forms/RV_Control.h"
#include "Kernel/sound/RV_Sound.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "content/FormWriters.h"
#include "platform/audio/manual/ManualAudio.h"
#include "tests/Kernel/forms/FormTestSupport.h"
#include "tests/support/ResourceTestHelpers.h"

using namespace formtest;

namespace {

struct Step {
    bool inside, down;
};

// The manual audio device for the sound servers made while it lives.
struct ScopedAudio {
    plat::AudioDeviceFactory previous = plat::SetAudioDeviceFactory([](const plat::AudioFormat&) {
        return std::make_shared<plat::ManualAudioDevice>(plat::AudioFormat{1, 8000, 16});
    });
    ~ScopedAudio() { plat::SetAudioDeviceFactory(previous); }
};

// A control at (100, 50) in a form at (10, 20), hit rectangle (5, 5, 40, 20): absolute rectangle
// [115, 155) x [75, 95).
struct Rig {
    FormContent fc;
    std::unique_ptr<FormHost> host;
    LogTable table{fc};
    // With sounds: a sound server on a manual device and a table that gives each of the control's
    // four mouse events its own sound.
    std::unique_ptr<ScopedAudio> audio;
    std::unique_ptr<CRV_SoundServer> soundServer;
    std::unique_ptr<CRV_SoundStateTable> soundStates;
    std::unique_ptr<CRV_Form> form;
    CRV_Control* control = nullptr;

    explicit Rig(uint32_t type = CT_BUTTON, bool enabledVar = false, bool sounds = false) {
        host = std::make_unique<FormHost>(fc.c, true);
        host->Start(&table);
        if (sounds)
            StartSounds();
        form = std::make_unique<CRV_Form>(nullptr, &host->input, host.get());
        form->SetPosition({10, 20, 0});
        auto c = form->CreateControl(type);
        c->SetPosition({100, 50, 0});
        for (int i = 0; i < 4; ++i) {
            c->SetBlockWord(CRV_Control::W_ENTER_COMMAND + i, fc.Cmd(i));
            c->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{5, 5, 40, 20}[size_t(i)]);
        }
        if (enabledVar)
            c->SetBlockWord(CRV_Control::W_ENABLED_VAR, fc.Var("Enabled"));
        if (sounds) {
            c->SetBlockWord(CRV_Control::W_SOUND_OBJECT, SoundID(0));
            for (int i = 0; i < 4; ++i)
                c->SetBlockWord(CRV_Control::W_ENTER_SOUND + i, SoundID(1 + i));
        }
        control = c.get();
        form->AddChild(std::move(c));
        form->Bind(host->commands.get());
    }
    ~Rig() { g_pResourceServers = nullptr; }
    ResourceID SoundID(int i) const { return MakeResourceID(uint32_t(fc.sounds), uint32_t(i)); }
    void StartSounds() {
        audio = std::make_unique<ScopedAudio>();
        g_pResourceServers = host->servers.get();
        RV_SoundTiming timing;
        timing.runThread = false;
        soundServer = std::make_unique<CRV_SoundServer>(nullptr, host->servers->GetSoundCache(), timing);
        soundServer->SetEffectsEnabled(true);
        soundStates = std::make_unique<CRV_SoundStateTable>(host->servers.get(), &host->fx->names,
                                                            soundServer.get(), nullptr);
        for (int i = 1; i <= 4; ++i)
            soundStates->Add({int32_t(SoundID(0)), int32_t(SoundID(i)), int32_t(SoundID(i)), -1, 0,
                              100, 0});
        host->soundStates = soundStates.get();
    }
    // The sounds started so far, by name, in channel order.
    std::vector<std::string> Playing() const {
        std::vector<std::string> out;
        for (int c = 0; c < CRV_SoundServer::kChannelCount; ++c)
            for (int i = 0; i < soundServer->GetChannelCount(c); ++i)
                if (const CRV_Sound* s = soundServer->GetChannelSound(c, i))
                    out.push_back(host->fx->names.GetName(s->GetID()));
        return out;
    }
    // One update with the pointer inside the rectangle (at 120, 80) or outside (at 300, 300).
    bool Run(Step s, float dt = 16) {
        host->Mouse(s.inside ? 120 : 300, s.inside ? 80 : 300, s.down);
        return control->Update(dt);
    }
};

} // namespace

TEST(ControlMouse, ScriptsGiveTheCommandsInOrder) {
    const Step I{true, false}, ID{true, true}, O{false, false}, OD{false, true};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> log;
        int32_t state;
        std::vector<plat::RecordingCursor::Call> cursor;
    };
    using C = plat::RecordingCursor::Call;
    const Case cases[] = {
        {"click", {I, ID, I}, {"Cmd0", "Cmd2", "Cmd3"}, MS_HOVER, {C::Release, C::Capture, C::Release}},
        {"press, drag out, release outside, come back",
         {I, ID, OD, O, I},
         {"Cmd0", "Cmd2", "Cmd1", "Cmd0"},
         MS_HOVER,
         {C::Release, C::Capture, C::Release}},
        {"press outside, drag in, release inside: an enter", {OD, ID, I}, {"Cmd0"}, MS_HOVER, {C::Release}},
        {"hover then leave", {I, O}, {"Cmd0", "Cmd1"}, MS_OUTSIDE, {C::Release}},
        {"held inside stays pressed", {I, ID, ID, ID}, {"Cmd0", "Cmd2"}, MS_PRESSED, {C::Release, C::Capture}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (Step s : c.steps)
            ASSERT_TRUE(rig.Run(s));
        EXPECT_EQ(rig.table.log, c.log);
        EXPECT_EQ(rig.control->m_nMouseState, c.state);
        EXPECT_EQ(rig.host->cursor.m_calls, c.cursor);
    }
}

TEST(ControlMouse, PointerOnTheRectangleEdges) {
    // Left and top edges are inside, right and bottom outside; positions truncate toward zero.
    const struct {
        int32_t x, y;
        bool inside;
    } cases[] = {{115, 75, true}, {154, 94, true}, {155, 80, false}, {120, 95, false},
                 {114, 80, false}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Rig rig;
        rig.control->SetPosition({100.9f, 50.9f, 0});
        rig.host->Mouse(c.x, c.y, false);
        rig.control->Update(16);
        EXPECT_EQ(rig.control->m_nMouseState, c.inside ? MS_HOVER : MS_OUTSIDE);
    }
}

TEST(ControlMouse, DisabledFreezesAndResumesFromItsState) {
    Rig rig(CT_BUTTON, true);
    rig.Run({true, false});
    rig.host->values.enabled = 0;
    rig.Run({true, true});
    rig.Run({false, false});
    EXPECT_EQ(rig.control->m_nFrame, CRV_Button::FRAME_DISABLED);
    EXPECT_EQ(rig.control->m_nMouseState, MS_HOVER);
    EXPECT_EQ(rig.table.log, std::vector<std::string>{"Cmd0"});
    rig.host->values.enabled = 1;
    rig.Run({true, true});
    EXPECT_EQ(rig.control->m_nMouseState, MS_PRESSED);
    EXPECT_EQ(rig.control->m_nFrame, CRV_Button::FRAME_PRESSED);
}

// Each mouse event plays the control's own sound for it, when the event happens and not again
// while the pointer stays; a disabled control plays nothing.
TEST(ControlSounds, EachMouseEventPlaysItsOwnSound) {
    const Step I{true, false}, ID{true, true}, O{false, false}, OD{false, true};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> sounds;
        bool enabled = true;
    };
    const Case cases[] = {
        {"click", {I, ID, I}, {"enter.wav", "press.wav", "click.wav"}},
        {"hover, stay, leave", {I, I, I, O, O}, {"enter.wav", "leave.wav"}},
        {"press, drag out", {I, ID, OD}, {"enter.wav", "press.wav", "leave.wav"}},
        {"pressed outside, released inside", {OD, ID, I}, {"enter.wav"}},
        {"disabled", {I, ID, I, O}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(CT_BUTTON, true, true);
        rig.host->values.enabled = c.enabled ? 1 : 0;
        for (Step s : c.steps)
            ASSERT_TRUE(rig.Run(s));
        EXPECT_EQ(rig.Playing(), c.sounds);
    }
}

// A check box clicked: the built-in toggle, or the full-screen switch. Its value flips, it shows
// itself checked under the pointer, its click sounds, and the form goes on.
TEST(ControlSounds, ACheckBoxTogglesWithItsClickSound) {
    const struct {
        const char* name;
        bool fullScreen;
        std::vector<std::string> modes;
    } cases[] = {{"toggle", false, {}}, {"full screen", true, {"fullscreen"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(CT_CHECK_BOX, false, true);
        CRV_CommandServer& server = *rig.host->commands;
        server.SetHandler(rig.fc.Cmd(5), [&server](CRV_Control* sender) {
            return server.CmdToggleFullscreen(sender);
        });
        rig.control->SetBlockWord(CRV_Control::W_CLICK_COMMAND,
                                  c.fullScreen ? rig.fc.Cmd(5) : BC_TOGGLE_BYTE);
        rig.control->SetBlockWord(CRV_CheckBox::W_VALUE_VAR, rig.fc.Var("Check"));
        rig.form->Bind(rig.host->commands.get());
        for (Step s : {Step{true, false}, Step{true, true}, Step{true, false}})
            ASSERT_TRUE(rig.Run(s));
        EXPECT_EQ(rig.host->values.check, 1);
        EXPECT_EQ(rig.host->modes, c.modes);
        EXPECT_EQ(rig.control->m_nFrame, 3) << "checked, under the pointer";
        EXPECT_EQ(rig.Playing(),
                  (std::vector<std::string>{"enter.wav", "press.wav", "click.wav"}));
    }
}

// A button lit by the built-in opaque and transparent commands as the pointer comes and goes: it
// shows and hides, its enter and leave sounds play, and the form goes on.
TEST(ControlSounds, AButtonLitUnderThePointerStillSounds) {
    Rig rig(CT_BUTTON, false, true);
    rig.control->SetBlockWord(CRV_Control::W_ENTER_COMMAND, BC_SET_OPAQUE);
    rig.control->SetBlockWord(CRV_Control::W_LEAVE_COMMAND, BC_SET_TRANSPARENT);
    rig.form->Bind(rig.host->commands.get());
    rig.control->SetAlpha(0);
    ASSERT_TRUE(rig.Run({true, false}));
    EXPECT_EQ(rig.control->GetAlpha(), 255);
    ASSERT_TRUE(rig.Run({false, false}));
    EXPECT_EQ(rig.control->GetAlpha(), 0);
    EXPECT_EQ(rig.Playing(), (std::vector<std::string>{"enter.wav", "leave.wav"}));
}

// A handler that returns false (it closed the form or switched the level) stops the control's
// update at once: the event's sound does not play and the update says so.
TEST(ControlMouse, FalseFromAHandlerStopsAtOnce) {
    const Step I{true, false}, ID{true, true}, O{false, false};
    struct Case {
        const char* name;
        int handler; // 0 enter, 1 leave, 2 press, 3 click
        std::vector<Step> steps; // the last one runs the handler
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        {"enter", 0, {I}, {}},
        {"leave", 1, {I, O}, {"enter.wav"}},
        {"press", 2, {I, ID}, {"enter.wav"}},
        {"click", 3, {I, ID, I}, {"enter.wav", "press.wav"}},
    };
    // A button or a check box whose command closed its form: the form's other controls and its
    // keys do not act on a form that is gone.
    for (uint32_t type : {uint32_t(CT_BUTTON), uint32_t(CT_CHECK_BOX)})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(type == CT_BUTTON ? "button" : "check box");
            Rig rig(type, false, true);
            rig.table.results[c.handler] = false;
            for (size_t i = 0; i + 1 < c.steps.size(); ++i)
                ASSERT_TRUE(rig.Run(c.steps[i]));
            EXPECT_FALSE(rig.Run(c.steps.back()));
            EXPECT_EQ(rig.Playing(), c.sounds);
            if (c.handler == 3) {
                EXPECT_EQ(rig.control->m_nMouseState, MS_PRESSED); // the click left it pressed
                EXPECT_FALSE(rig.control->m_bClickTimerOn);
            }
        }
}

// The pointer taken away (a modal form opened above): a control under it or pressed leaves as
// when the pointer goes (its leave command and sound, a press's capture let go) and shows its
// unlit frame at once, without another update; one the pointer was not on is left alone. A click
// whose command takes the pointer ends unlit too.
TEST(ControlMouse, LosingThePointerLeavesAndShowsTheUnlitFrame) {
    const Step I{true, false}, ID{true, true}, O{false, false};
    using C = plat::RecordingCursor::Call;
    const struct {
        const char* name;
        uint32_t type;
        std::vector<Step> steps;
        std::vector<std::string> log; // from the first step on
        std::vector<std::string> sounds;
        int32_t frame;                // after the pointer is lost
        std::vector<C> cursor;
    } cases[] = {
        {"a button under the pointer", CT_BUTTON, {I}, {"Cmd0", "Cmd1"},
         {"enter.wav", "leave.wav"}, CRV_Button::FRAME_NORMAL, {C::Release}},
        {"a pressed button", CT_BUTTON, {I, ID}, {"Cmd0", "Cmd2", "Cmd1"},
         {"enter.wav", "press.wav", "leave.wav"}, CRV_Button::FRAME_NORMAL,
         {C::Release, C::Capture, C::Release}},
        {"a button away from the pointer", CT_BUTTON, {I, O}, {"Cmd0", "Cmd1"},
         {"enter.wav", "leave.wav"}, CRV_Button::FRAME_NORMAL, {C::Release}},
        {"a checked box under the pointer", CT_CHECK_BOX, {I}, {"Cmd0", "Cmd1"},
         {"enter.wav", "leave.wav"}, 1, {C::Release}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.type, false, true);
        if (c.type == CT_CHECK_BOX) {
            rig.control->SetBlockWord(CRV_CheckBox::W_VALUE_VAR, rig.fc.Var("Check"));
            rig.control->Bind(rig.host->commands.get());
            rig.host->values.check = 1;
        }
        for (Step s : c.steps)
            ASSERT_TRUE(rig.Run(s));
        rig.control->LosePointer();
        EXPECT_EQ(rig.table.log, c.log);
        EXPECT_EQ(rig.Playing(), c.sounds);
        EXPECT_EQ(rig.control->m_nMouseState, MS_OUTSIDE);
        EXPECT_EQ(rig.control->m_nFrame, c.frame);
        EXPECT_EQ(rig.host->cursor.m_calls, c.cursor);
    }

    // The click's own command opens the modal form and takes the pointer: the button ends
    // unlit, not lit again by the end of its click.
    Rig rig;
    rig.table.hooks[3] = [&](CRV_Control*) { rig.control->LosePointer(); };
    for (Step s : {I, ID, I})
        ASSERT_TRUE(rig.Run(s));
    EXPECT_EQ(rig.table.log, (std::vector<std::string>{"Cmd0", "Cmd2", "Cmd3", "Cmd1"}));
    EXPECT_EQ(rig.control->m_nMouseState, MS_OUTSIDE);
    EXPECT_EQ(rig.control->m_nFrame, CRV_Button::FRAME_NORMAL);
    EXPECT_TRUE(rig.control->m_bClickTimerOn) << "the click itself counts";
}

TEST(ControlMouse, DoubleClickBelow450Ms) {
    const struct {
        float gap;
        bool dbl;
    } cases[] = {{449, true}, {450, false}, {1000, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.gap);
        Rig rig;
        rig.Run({true, false});
        rig.Run({true, true});
        rig.Run({true, false});
        EXPECT_FALSE(rig.control->m_bDoubleClick) << "the first click is never a double";
        // The gap runs over the press and release updates of the second click.
        rig.Run({true, true}, c.gap - 1);
        rig.Run({true, false}, 1);
        EXPECT_EQ(rig.control->m_bDoubleClick, c.dbl);
    }
}

TEST(ControlFade, InAndOutTake32UpdatesOf16Ms) {
    Rig rig;
    CRV_Control& c = *rig.control;
    c.StartFade(FADE_IN);
    EXPECT_EQ(c.GetAlpha(), 0);
    int updates = 0;
    while (c.m_nFadeMode != FADE_NONE && updates < 100) {
        rig.Run({false, false});
        ++updates;
    }
    EXPECT_EQ(updates, 32);
    EXPECT_EQ(c.GetAlpha(), 255);

    // A form raises its closing flag in the update that reaches 0.
    rig.form->StartFade(FADE_OUT);
    for (int i = 0; i < 31; ++i) {
        rig.form->Update(16);
        ASSERT_FALSE(rig.form->m_bClosing) << i;
    }
    rig.form->Update(16);
    EXPECT_TRUE(rig.form->m_bClosing);
    EXPECT_EQ(rig.form->GetAlpha(), 0);
    EXPECT_EQ(c.GetAlpha(), 0);
}

TEST(ControlFrames, ButtonAndCheckBoxTables) {
    const Step I{true, false}, ID{true, true}, O{false, false};
    struct Case {
        uint32_t type;
        bool enabled;
        int check; // -1: no value variable
        Step last;
        int32_t frame;
    };
    const Case cases[] = {
        {CT_BUTTON, true, -1, O, 0},      {CT_BUTTON, true, -1, ID, 1},
        {CT_BUTTON, true, -1, I, 2},      {CT_BUTTON, false, -1, I, 3},
        {CT_CHECK_BOX, true, 0, O, 0},    {CT_CHECK_BOX, true, 1, O, 1},
        {CT_CHECK_BOX, true, 0, I, 2},    {CT_CHECK_BOX, true, 1, I, 3},
        {CT_CHECK_BOX, true, 1, ID, 1},   {CT_CHECK_BOX, false, 0, I, 4},
        {CT_CHECK_BOX, false, 1, I, 5},   {CT_CHECK_BOX, true, -1, I, 0},
        {CT_CHECK_BOX, false, -1, I, 4},  {CT_PICTURE, true, -1, I, 0},
        {CT_PICTURE, false, -1, I, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " enabled " + std::to_string(c.enabled) +
                     " check " + std::to_string(c.check) + " frame " + std::to_string(c.frame));
        Rig rig(c.type, true);
        if (c.check >= 0) {
            rig.control->SetBlockWord(CRV_CheckBox::W_VALUE_VAR, rig.fc.Var("Check"));
            rig.host->values.check = uint8_t(c.check);
        }
        rig.control->Bind(rig.host->commands.get());
        rig.Run(I);
        rig.host->values.enabled = c.enabled ? 1 : 0;
        rig.Run(c.last);
        EXPECT_EQ(rig.control->m_nFrame, c.frame);
    }
}

TEST(ControlFrames, AControlDisabledWhenItsFormOpensShowsItsDisabledFrameAtOnce) {
    struct Case {
        uint32_t type;
        int check;
        int32_t frame;
    };
    const Case cases[] = {{CT_BUTTON, -1, CRV_Button::FRAME_DISABLED},
                          {CT_CHECK_BOX, 0, 4},
                          {CT_CHECK_BOX, 1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " check " + std::to_string(c.check));
        Rig rig(c.type, true);
        if (c.check >= 0) {
            rig.control->SetBlockWord(CRV_CheckBox::W_VALUE_VAR, rig.fc.Var("Check"));
            rig.host->values.check = uint8_t(c.check);
        }
        rig.host->values.enabled = 0;
        rig.control->Bind(rig.host->commands.get());
        EXPECT_EQ(rig.control->m_nFrame, c.frame) << "before any update";
    }
}

namespace {

// A control record of `size` bytes, written field by field.
std::string ControlRecord(int32_t size, int32_t type, std::initializer_list<uint32_t> extra = {}) {
    content::ByteWriter w;
    w.I32(size).I32(type);
    w.F32(12.5f).F32(-3).F32(0);             // position
    w.F32(0).F32(0).F32(0).F32(1).F32(1).F32(1); // angles, scale
    w.I32(64).I32(32).I32(0);                // size
    w.U32(0xFFFFFFFF).I32(4).U32(0x80112233).U32(0); // texture, frames, colour, flags
    for (uint32_t i = 0; i < 12; ++i)
        w.U32(0x110000 + i); // commands, sound object, sounds, variables, message
    w.I32(1).I32(2).I32(30).I32(40).U32(0).U32(0); // hit rectangle, reserved
    for (uint32_t x : extra)
        w.U32(x);
    return w.Take();
}

// Reads one control of `type` from the bytes, as a form's child would be read.
std::unique_ptr<CRV_Control> ReadControl(const std::string& bytes, uint32_t type,
                                         std::unique_ptr<FormHost>& host) {
    FormContent fc;
    const ResourceID id = fc.c.AddEntry(fc.forms, "c.frm", bytes);
    host = std::make_unique<FormHost>(fc.c, true);
    CRV_Form form(nullptr, &host->input, host.get());
    auto c = form.CreateControl(type);
    {
        const CRV_BinaryServer::Reader read = host->servers->GetBinaryServer()->BeginRead(id);
        c->Read(host->servers.get());
    }
    c->m_pParent = nullptr; // the form goes
    return c;
}

} // namespace

TEST(ControlRecord, HandBuiltBytesLandInTheirFields) {
    std::unique_ptr<FormHost> host;
    auto c = ReadControl(ControlRecord(148, 18, {0x20005}), CT_CHECK_BOX, host);
    EXPECT_FLOAT_EQ(c->GetPosition().x, 12.5f);
    EXPECT_FLOAT_EQ(c->GetPosition().y, -3);
    EXPECT_EQ(*c->GetWidth(), 64);
    EXPECT_EQ(*c->GetHeight(), 32);
    EXPECT_EQ(*c->GetFrameCount(), 4);
    EXPECT_EQ(c->m_nTargetAlpha, 0x80);
    EXPECT_EQ(c->m_nRecordColour, 0x80112233u);
    EXPECT_EQ(c->GetBlockWord(CRV_Control::W_ENTER_COMMAND), 0x110000u);
    EXPECT_EQ(c->GetBlockWord(CRV_Control::W_CLICK_COMMAND), 0x110003u);
    EXPECT_EQ(c->GetBlockWord(CRV_Control::W_SOUND_OBJECT), 0x110004u);
    EXPECT_EQ(c->GetBlockWord(CRV_Control::W_ENABLED_VAR), 0x110009u);
    EXPECT_EQ(c->GetBlockWord(CRV_Control::W_FORM_MESSAGE), 0x11000Bu);
    EXPECT_EQ(c->GetBlockInt(CRV_Control::W_HIT_RECT + 2), 30);
    EXPECT_EQ(c->GetBlockWord(CRV_CheckBox::W_VALUE_VAR), 0x20005u);
}

TEST(ControlRecord, AStoredSizeOtherThanTheKindsIsFatal) {
    for (int32_t size : {140, 148, 4, -1}) {
        SCOPED_TRACE(size);
        std::unique_ptr<FormHost> host;
        bool report = false;
        const std::string msg = FatalMessage(
            [&] { ReadControl(ControlRecord(size, 1), CT_BUTTON, host); }, &report);
        EXPECT_NE(msg.find("c.frm"), std::string::npos) << msg;
        EXPECT_NE(msg.find("type 1 "), std::string::npos) << msg;
        EXPECT_TRUE(report);
    }
}

TEST(ControlRecord, EachKindReadsARecordOfItsOwnSize) {
    // The sizes a form file stores for each kind of control.
    const struct {
        uint32_t type;
        int32_t size;
    } kinds[] = {{CT_BUTTON, 144},        {CT_PICTURE, 144},       {CT_CHECK_BOX, 148},
                 {CT_TEXT_LABEL, 168},    {CT_NUMBER_LABEL, 156},  {CT_SLIDER, 176},
                 {CT_EDIT_BOX, 168},      {CT_MESSAGE_LABEL, 168}, {CT_FONT_LABEL, 172},
                 {CT_ANIMATED_PICTURE, 160}, {CT_STRING_LABEL, 160}, {CT_LIST_BOX, 172}};
    for (auto k : kinds) {
        SCOPED_TRACE(k.type);
        std::vector<uint32_t> extra(size_t(k.size - 144) / 4, RV_NONE_ID);
        std::string bytes = ControlRecord(k.size, int32_t(k.type));
        for (uint32_t x : extra)
            bytes.append(reinterpret_cast<const char*>(&x), 4);
        std::unique_ptr<FormHost> host;
        auto c = ReadControl(bytes, k.type, host);
        EXPECT_EQ(c->GetControlType(), k.type);
        EXPECT_EQ(*c->GetWidth(), 64);
    }
}
