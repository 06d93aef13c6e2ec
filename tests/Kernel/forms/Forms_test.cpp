// Forms: the form file read from hand-built bytes and written back, the side file's order, damaged
// files, the update order with its false propagation, key commands, the form message, and the
// render-to-texture call sequence on the recording device.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "content/FormWriters.h"
#include "tests/Kernel/forms/FormTestSupport.h"
#include "tests/support/ResourceTestHelpers.h"

using namespace formtest;

namespace {

// Appends the 144 bytes every child record starts with: five words of size, type and position, six
// of angles and scale, three from the width on, four mixed words, twelve ID words and six more
// from the hit rect on. The size is only written, never enforced, so the caller must append the
// type's own fields until the record has that length: a text label declares 168 and adds 24 bytes.
content::ByteWriter& Control(content::ByteWriter& w, int32_t size, int32_t type, float x, float y,
                             uint32_t click = RV_NONE_ID) {
    w.I32(size).I32(type).F32(x).F32(y).F32(0);
    w.F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);
    w.I32(50).I32(20).I32(0);
    w.U32(RV_NONE_ID).I32(1).U32(0xFFFFFFFF).U32(0);
    // Index 3 of the twelve ID words is the one read back as W_CLICK_COMMAND; a caller that leaves
    // out the click writes no command there either.
    for (int i = 0; i < 12; ++i)
        w.U32(i == 3 ? click : RV_NONE_ID);
    w.I32(0).I32(0).I32(50).I32(20).U32(0).U32(0);
    return w;
}

// A form at (40, 30) of 300 x 200 with a button, a text label and a list box, written field by
// field without the engine's writer.
std::string GoldenForm(uint32_t childCode3 = CT_LIST_BOX, ResourceID enterKey = 0x11000A) {
    // The form's record takes bytes 0 to 159. Each child then has a four-byte type code and its
    // record: the button at 164, the label at 312 and the list box at 484, which ends the file at
    // 656. Other tests patch or cut the bytes at fixed offsets, so adding or moving a field here
    // breaks them.
    content::ByteWriter w;
    w.I32(160).I32(3).F32(40).F32(30).F32(0);
    w.F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);
    w.I32(300).I32(200).I32(0);
    w.U32(RV_NONE_ID).I32(1).U32(0xFF000000).U32(0);
    for (int i = 0; i < 12; ++i)
        w.U32(RV_NONE_ID);
    w.I32(0).I32(0).I32(0).I32(0).U32(0).U32(0);
    // The form's own 16 bytes: its ID at 144, the child count at 148, the extra flag at 150, then
    // the Enter and Escape commands at 152 and 156. The count of 3 must match the records written
    // below.
    w.U32(0x99999).U16(3).U8(7).U8(0).U32(enterKey).U32(RV_NONE_ID);
    w.U32(CT_BUTTON);
    Control(w, 144, 1, 10, 10, 0x11000B);
    w.U32(CT_TEXT_LABEL);
    Control(w, 168, 5, 10, 40).U32(0x10000).U32(RV_NONE_ID).U32(0xFF00FF00).U16(0).U8(1).U8(1);
    w.I32(1).I32(2);
    // Only the code in front of the third record varies; the 172-byte list box record after it
    // stays the same. That is how a test pairs a slider's code with a record of the wrong length.
    w.U32(childCode3);
    Control(w, 172, 95, 10, 70);
    w.U32(0x20005).U32(RV_NONE_ID).U32(RV_NONE_ID).U32(0x20006).U32(0x20007).U32(0x20008);
    w.U32(0x11000C);
    return w.Take();
}

// The content comes first because the log table is initialised from it and the host is built on
// it. The form is a borrowed pointer returned by ShowForm, valid only while the host lives.
struct Loaded {
    FormContent fc;
    std::unique_ptr<FormHost> host;
    LogTable table{fc};
    ResourceID id = RV_NONE_ID;
    CRV_Form* form = nullptr;
};

// Loads the bytes as Menu.frm through a started host. The label in GoldenForm names its message by
// the fixed ID 0x10000, so Hello.msg has to be the entry that receives that ID. The result lives
// on the heap, so the content and the table whose address Start receives do not move when it is
// returned.
std::unique_ptr<Loaded> LoadBytes(const std::string& bytes) {
    auto l = std::make_unique<Loaded>();
    l->fc.c.AddEntry(l->fc.texts, "Hello.msg", content::BuildMsg({{1033, "Hello"}}));
    l->id = l->fc.c.AddEntry(l->fc.forms, "Menu.frm", bytes);
    l->host = std::make_unique<FormHost>(l->fc.c, true);
    l->host->Start(&l->table);
    l->form = l->host->forms->ShowForm(l->id, false, false);
    return l;
}

} // namespace

TEST(FormFile, GoldenBytesReadIntoTheFormAndItsChildren) {
    auto l = LoadBytes(GoldenForm());
    CRV_Form& f = *l->form;
    EXPECT_EQ(f.GetFormID(), l->id) << "the stored ID is not trusted";
    EXPECT_EQ(f.GetExtraFlag(), 7);
    EXPECT_EQ(*f.GetWidth(), 300);
    ASSERT_EQ(f.GetChildCount(), 3);
    EXPECT_EQ(f.GetChild(0)->GetControlType(), CT_BUTTON);
    EXPECT_EQ(f.GetChild(0)->GetBlockWord(CRV_Control::W_CLICK_COMMAND), 0x11000Bu);
    // The label's own y of 40 is added to the form's 30.
    EXPECT_FLOAT_EQ(f.GetChild(1)->GetAbsolutePosition().y, 70);
    auto* label = dynamic_cast<CRV_TextLabel*>(f.GetChild(1));
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->m_szText, "Hello");
    EXPECT_EQ(label->GetBlockWord(CRV_TextLabel::W_DISABLED_COLOUR), 0xFF00FF00u);
    EXPECT_TRUE(label->HasBackground());
    EXPECT_EQ(label->GetBlockInt(CRV_TextLabel::W_VALIGN), 2);
    auto* list = dynamic_cast<CRV_ListBox*>(f.GetChild(2));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetBlockWord(CRV_ListBox::W_END_VAR), 0x20008u);
    // The variable IDs 0x20005 and 0x20008 in the file have become pointers to the host's own
    // values, so loading a form also binds its children.
    EXPECT_EQ(list->m_pListVar, &l->host->values.list);
    EXPECT_EQ(list->m_pEndVar, &l->host->values.end);
    EXPECT_TRUE(bool(f.GetEnterKeyHandler()));
    EXPECT_TRUE(bool(f.GetChild(0)->GetClickHandler()));

    // The engine's writer gives the same bytes back (the form ID aside, which is the entry's).
    std::string golden = GoldenForm();
    // Offset 144 holds the stored form ID 0x99999; it is replaced by the entry's ID so that all
    // other bytes can be compared exactly.
    std::memcpy(golden.data() + 144, &l->id, 4);
    EXPECT_EQ(content::SerializeForm(f).bytes, golden);
}

// Each damaged file must end in a fatal message with the report flag set, not in a half-built
// form. The cut at byte 400 falls inside the label's record, which runs from 312 to 479, so the
// form and the button are complete by then.
TEST(FormFile, DamagedFilesAreFatalNamingTheForm) {
    const struct {
        const char* name;
        std::string bytes;
        const char* needle;
    } cases[] = {
        {"unknown child code", GoldenForm(7), "unknown control type 7"},
        {"a form as a child", GoldenForm(CT_FORM), "unknown control type 3"},
        {"child record of a wrong size", GoldenForm(CT_SLIDER), "type 19 stores a record of 172"},
        {"cut short", GoldenForm().substr(0, 400), ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool report = false;
        std::unique_ptr<Loaded> l;
        const std::string msg = FatalMessage([&] { l = LoadBytes(c.bytes); }, &report);
        EXPECT_NE(msg, "<no throw>");
        // An empty needle is found in every string, so for the cut and empty files this check
        // passes on its own; they are only required to fail and to report, with no demand on the
        // wording or on the form's name.
        EXPECT_NE(msg.find(c.needle), std::string::npos) << msg;
        if (*c.needle) {
            EXPECT_NE(msg.find("Menu.frm"), std::string::npos) << msg;
        }
        EXPECT_TRUE(report);
    }
}

TEST(FormFile, LooseRoundTripKeepsTheSideFileOrder) {
    FormContent fc;
    const ResourceID font = fc.c.AddEntry(fc.texts, "Font.fnt");
    const ResourceID msg = fc.c.AddEntry(fc.texts, "Msg.msg", content::BuildMsg({{1033, "Hi"}}));
    CRV_Form form(nullptr, nullptr, nullptr);
    form.SetBlockWord(CRV_Form::W_ENTER_KEY, fc.Cmd(0));
    form.SetBlockWord(CRV_Form::W_ESCAPE_KEY, fc.Cmd(1));
    form.SetBlockWord(CRV_Control::W_ENTER_COMMAND, fc.Cmd(2));
    auto label = form.CreateControl(CT_TEXT_LABEL);
    label->SetBlockWord(CRV_TextLabel::W_MESSAGE, msg);
    label->SetBlockWord(CRV_TextLabel::W_FONT, font);
    form.AddChild(std::move(label));
    auto edit = form.CreateControl(CT_EDIT_BOX);
    edit->SetBlockWord(CRV_EditBox::W_STRING_VAR, fc.Var("Name"));
    edit->SetBlockWord(CRV_EditBox::W_FONT, font);
    edit->SetBlockWord(CRV_EditBox::W_ESCAPE_KEY, fc.Cmd(3));
    form.AddChild(std::move(edit));
    const ResourceID id = content::AddForm(fc.c, fc.forms, "Edit.frm", form);

    const auto& side = fc.c.GetGroup(fc.forms).entries[0].sideNames;
    // Each control lists 13 common names, the second being its enter command, and then its own.
    // The form adds its Enter and Escape commands, the label its font before its message, and the
    // edit box five names ending with the Escape command. A missing reference still takes a place
    // as "None", since the names are matched by position.
    std::vector<std::string> expected(13, "None");
    expected[1] = "Cmd2";
    expected.insert(expected.end(), {"Cmd0", "Cmd1"});
    for (int i = 0; i < 13; ++i)
        expected.push_back("None");
    expected.insert(expected.end(), {"Font.fnt", "Msg.msg"});
    for (int i = 0; i < 13; ++i)
        expected.push_back("None");
    expected.insert(expected.end(), {"Font.fnt", "None", "Name", "None", "Cmd3"});
    EXPECT_EQ(side, expected);

    // Loose: the IDs come back by name, also when the stored words are wrong.
    std::string& bytes = fc.c.GetGroup(fc.forms).entries[0].bytes;
    const uint32_t junk = 0x7777;
    std::memcpy(bytes.data() + 152, &junk, 4); // the form's Enter-key command
    FormHost host(fc.c, false);
    host.Start();
    CRV_Form* f = host.forms->ShowForm(id, false, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetBlockWord(CRV_Form::W_ENTER_KEY), fc.Cmd(0));
    EXPECT_EQ(f->GetChild(1)->GetBlockWord(CRV_EditBox::W_ESCAPE_KEY), fc.Cmd(3));
    EXPECT_EQ(f->GetChild(1)->GetBlockWord(CRV_EditBox::W_STRING_VAR), fc.Var("Name"));
    EXPECT_STREQ(dynamic_cast<CRV_TextLabel*>(f->GetChild(0))->m_szText, "Hi");
    // The side file must be closed again once the form is loaded.
    EXPECT_FALSE(host.servers->GetIDNameServer()->IsOpen());
}

// A loose form whose side file is missing cannot trust its stored IDs: the first name read
// fails, naming the side file it looked for.
TEST(FormFile, LooseFormWithoutItsSideFileFailsNamingIt) {
    FormContent fc;
    CRV_Form form(nullptr, nullptr, nullptr);
    form.SetBlockWord(CRV_Control::W_ENTER_COMMAND, fc.Cmd(2));
    form.AddChild(form.CreateControl(CT_PICTURE));
    const ResourceID id = content::AddForm(fc.c, fc.forms, "Lost.frm", form);
    // With the names cleared, the form's bytes are intact and only the side file is absent.
    fc.c.GetGroup(fc.forms).entries[0].sideNames.clear(); // no side file is written
    FormHost host(fc.c, false);
    host.Start();
    const std::string msg =
        FatalMessage([&] { host.forms->ShowForm(id, false, false); });
    // The text says that a read was tried on a file not opened for reading; it must stand at the
    // very start of the message.
    EXPECT_EQ(msg.rfind("Попытка чтения из неоткрытого для чтения файла ", 0), 0u) << msg;
    EXPECT_NE(msg.find("Lost.frm.hde"), std::string::npos) << msg;
}

namespace {

// A bound form with `n` plain children whose click runs Cmd(i) (hit everywhere).
struct Built {
    FormContent fc;
    std::unique_ptr<FormHost> host;
    LogTable table{fc};
    std::unique_ptr<CRV_Form> form;

    // Gives child i the command Cmd(i) on pointer entry and the form Cmd(4) and Cmd(5) for Enter
    // and Escape, so n should stay at 4 or less for the log to be unambiguous. The pointer is left
    // at (5, 5), inside every child's 1000 x 1000 hit rect, so the first Update enters them
    // without a button press.
    explicit Built(int n) {
        host = std::make_unique<FormHost>(fc.c, true);
        host->Start(&table);
        form = std::make_unique<CRV_Form>(nullptr, &host->input, host.get());
        form->SetBlockWord(CRV_Form::W_ENTER_KEY, fc.Cmd(4));
        form->SetBlockWord(CRV_Form::W_ESCAPE_KEY, fc.Cmd(5));
        for (int i = 0; i < n; ++i) {
            auto c = form->CreateControl(CT_PICTURE);
            c->SetBlockWord(CRV_Control::W_ENTER_COMMAND, fc.Cmd(i));
            c->SetBlockInt(CRV_Control::W_HIT_RECT + 2, 1000);
            c->SetBlockInt(CRV_Control::W_HIT_RECT + 3, 1000);
            form->AddChild(std::move(c));
        }
        form->Bind(host->commands.get());
        host->Mouse(5, 5, false);
    }
};

} // namespace

// Cmd1 returns false, so children 2 and 3 are not updated and the Enter key already down does not
// run Cmd4. Child 2 still reads as outside although the pointer is over it, which shows that its
// Update never ran.
TEST(FormUpdate, ChildrenInOrderAndFalseStopsTheRestAndTheKeys) {
    Built b(4);
    b.host->input.SetKey(13, 1);
    b.table.results[1] = false;
    EXPECT_FALSE(b.form->Update(16));
    EXPECT_EQ(b.table.log, (std::vector<std::string>{"Cmd0", "Cmd1"}));
    EXPECT_EQ(b.form->GetChild(2)->m_nMouseState, MS_OUTSIDE);
}

// Both keys are down in the same update. Enter's command goes first, and its result decides
// whether Escape's runs and what Update returns.
TEST(FormUpdate, EnterThenEscapeUnlessEnterSaysStop) {
    for (bool enterResult : {true, false}) {
        SCOPED_TRACE(enterResult);
        Built b(0);
        b.table.results[4] = enterResult;
        b.host->input.SetKey(13, 1);
        b.host->input.SetKey(27, 1);
        EXPECT_EQ(b.form->Update(16), enterResult);
        const std::vector<std::string> both{"Cmd4", "Cmd5"}, first{"Cmd4"};
        EXPECT_EQ(b.table.log, enterResult ? both : first);
    }
}

// Enter or Escape typed into an edit box ends the editing with the box's own command; the form's
// command for that key does not run as well.
TEST(FormUpdate, AKeyTypedIntoAnEditBoxIsTheBoxsAlone) {
    const struct {
        int key;
        const char* command;
    } cases[] = {{13, "Cmd0"}, {27, "Cmd1"}};
    for (auto c : cases) {
        SCOPED_TRACE(c.key);
        Built b(0);
        auto box = b.form->CreateControl(CT_EDIT_BOX);
        box->SetBlockWord(CRV_EditBox::W_STRING_VAR, b.fc.Var("Name"));
        box->SetBlockWord(CRV_EditBox::W_ENTER_KEY, b.fc.Cmd(0));
        box->SetBlockWord(CRV_EditBox::W_ESCAPE_KEY, b.fc.Cmd(1));
        auto* e = static_cast<CRV_EditBox*>(box.get());
        b.form->AddChild(std::move(box));
        // The constructor's Bind ran before the box existed, so its variable and commands are
        // resolved by binding the form again.
        b.form->Bind(b.host->commands.get());
        ASSERT_TRUE(e->StartEditing());
        b.host->input.SetKey(c.key, 1);
        EXPECT_TRUE(b.form->Update(16));
        EXPECT_EQ(b.table.log, std::vector<std::string>{c.command});
        EXPECT_FALSE(e->m_bEditing);
    }
}

TEST(FormUpdate, TheFirstFormWithAMessagePublishesIt) {
    Built b(0);
    auto label = std::make_unique<CRV_MessageLabel>(nullptr, &b.host->input, nullptr);
    CRV_Form other(nullptr, &b.host->input, b.host.get());
    other.SetBlockWord(CRV_Control::W_FORM_MESSAGE, 0x10000);
    // The message slot and its flag are globals that outlive a test, so they are set to none here
    // and put back at the end.
    g_nFormMessageID = -1;
    g_bFormMessageRaised = false;
    label->m_szText = "own";
    b.form->Update(16); // no message: the slot stays none and the flag is raised
    EXPECT_EQ(g_nFormMessageID, -1);
    EXPECT_TRUE(g_bFormMessageRaised);
    // The raised flag makes the label take over the slot. As the slot holds no message, its own
    // text is emptied, and the flag is lowered again.
    label->Update(16);
    EXPECT_STREQ(label->m_szText, "");
    EXPECT_FALSE(g_bFormMessageRaised);
    other.Update(16);
    EXPECT_EQ(g_nFormMessageID, 0x10000);
    b.form->SetBlockWord(CRV_Control::W_FORM_MESSAGE, 0x10001);
    b.form->Update(16);
    EXPECT_EQ(g_nFormMessageID, 0x10000) << "the slot is never taken back";
    g_nFormMessageID = -1;
    g_bFormMessageRaised = false;
}

// Draws one form first directly, then through a target, and checks the device's recorded calls.
// Directly, the child's x of 5 is added to the form's 100; inside the target it is 5 alone,
// because there the form is drawn at the origin.
TEST(FormDraw, RenderToTextureCallSequence) {
    Built b(1);
    CRV_Form& f = *b.form;
    const ResourceID tex = 0x50000;
    b.host->graphics.AddTexture(tex, {{64, 32}}, 1);
    f.GetChild(0)->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, tex);
    f.GetChild(0)->SetPosition({5, 6, 0});
    *f.GetChild(0)->GetWidth() = 64;
    *f.GetChild(0)->GetHeight() = 32;
    *f.GetFrameCount() = 1;
    *f.GetChild(0)->GetFrameCount() = 1;
    f.BuildFrames(&b.host->graphics);
    f.SetPosition({100, 80, 0});
    *f.GetWidth() = 200;
    *f.GetHeight() = 100;

    // Without the flag: directly, in screen pixels.
    plat::NullRenderDevice& d = b.host->device;
    d.BeginScene();
    f.Draw();
    ASSERT_EQ(d.sprites.size(), 1u);
    EXPECT_EQ(d.sprites[0].target, nullptr);
    EXPECT_FLOAT_EQ(d.sprites[0].sprite.translation.x, 105);
    EXPECT_TRUE(b.host->targets.empty());

    // With it: content at the texture's origin, then one quad with the target's texture.
    f.SetBlockWord(CRV_Control::W_FLAGS, 1);
    // Adding the target creates no texture yet: the records are cleared after this line and
    // CreateTexture still appears among the calls of the Draw that follows.
    f.m_pRenderTarget = b.host->AddRenderTarget(200, 100);
    d.ClearRecords();
    const plat::Mat4 world = plat::MatTranslation(1, 2, 3);
    d.SetTransform(plat::TransformType::World, world);
    f.Draw();
    // The open scene is ended before each change of target and a new one begun after it, so the
    // caller's BeginScene and EndScene still pair up. The clear value has zero alpha, which leaves
    // the target's empty parts transparent.
    std::vector<std::string> expected = {
        "CreateTexture 200x100", "EndScene", "SetRenderTarget texture", "BeginScene",
        "Clear 0x00000000",      "Sprite",   "EndScene",                "SetRenderTarget backbuffer",
        "BeginScene",            "Draw"};
    EXPECT_EQ(d.calls, expected);
    ASSERT_EQ(d.sprites.size(), 1u);
    EXPECT_NE(d.sprites[0].target, nullptr);
    EXPECT_FLOAT_EQ(d.sprites[0].sprite.translation.x, 5);
    EXPECT_FLOAT_EQ(f.GetPosition().x, 100) << "the position is put back";
    ASSERT_EQ(d.draws.size(), 1u);
    EXPECT_EQ(d.draws[0].type, plat::PrimitiveType::TriangleFan);
    EXPECT_EQ(d.draws[0].primitiveCount, 2u);
    EXPECT_EQ(d.draws[0].state.texture, b.host->targets[0]->pTexture);
    EXPECT_EQ(d.draws[0].state.stride, 20u);
    EXPECT_EQ(d.GetTransform(plat::TransformType::World), world) << "world transform restored";
    // A second draw reuses the target.
    d.ClearRecords();
    // The texture exists now, so the calls start with EndScene instead of CreateTexture.
    f.Draw();
    EXPECT_EQ(d.calls.front(), "EndScene");
    d.EndScene();
}

TEST(FormDraw, WorldMatrixScalesToTheAspectRotatesAndMoves) {
    CRV_Form f(nullptr, nullptr, nullptr);
    *f.GetWidth() = 200;
    *f.GetHeight() = 100;
    f.SetBlockVec3(CRV_DataObject::W_SCALE, {2, 2, 1});
    // The first angle is the yaw. The y scale of 2 is multiplied by height over width, 100 / 200,
    // so the corner's y of 50 keeps its size while its x doubles to 100.
    f.SetAngles({std::numbers::pi_v<float> / 2, 0, 0}); // yaw 90 degrees about y
    f.SetPosition({10, 20, 30});
    f.SetWorldMatrix();
    // The quad's corner (50, 50, 0): scaled (100, 50, 0), yawed to (0, 50, -100), moved.
    const plat::Vec3 p = plat::TransformCoord({50, 50, 0}, f.m_mWorld);
    EXPECT_NEAR(p.x, 10, 1e-3);
    EXPECT_NEAR(p.y, 70, 1e-3);
    EXPECT_NEAR(p.z, -70, 1e-3);
}
