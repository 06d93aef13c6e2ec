// The command server: the handler table's bounds, registration through the game's table, and the
// built-in commands with right and wrong senders.
#include <gtest/gtest.h>

#include "Kernel/forms/RV_InputControls.h"
#include "tests/Kernel/forms/FormTestSupport.h"
#include "tests/support/ResourceTestHelpers.h"

using namespace formtest;

// Looks handlers up by command ID and calls them directly with chosen senders, then checks what
// changed in the host or the control. No control is updated, so mouse hit tests play no part.
// Controls get their variable IDs before Bind, which resolves them, and the host is started before
// its own command server is used.
TEST(CommandServer, TableBounds) {
    FormContent fc;
    FormHost host(fc.c, true);
    LogTable table(fc);
    CRV_CommandServer s(&host, &table);
    EXPECT_EQ(s.GetCommandCount(), 16u);
    EXPECT_TRUE(bool(s.GetHandler(fc.Cmd(0)))) << "registered through the table at construction";
    EXPECT_TRUE(bool(s.GetHandler(BC_QUIT)));
    EXPECT_FALSE(bool(s.GetHandler(BC_NEW_GAME))) << "the game's, not registered here";
    // An ID has to name an entry of the command table: no ID, a variable's ID and index 99 in a
    // table of 16 are refused by lookup and registration alike.
    for (ResourceID id : {RV_NONE_ID, fc.Var("Check"), MakeResourceID(kCommandGroup, 99)}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(bool(s.GetHandler(id)));
        EXPECT_FALSE(s.SetHandler(id, [](CRV_Control*) { return true; }));
    }
    int which = 0;
    // The comma expression stores the number and then returns true. The second registration
    // replaces the first, so one call leaves 2.
    s.SetHandler(fc.Cmd(1), [&](CRV_Control*) { return which = 1, true; });
    s.SetHandler(fc.Cmd(1), [&](CRV_Control*) { return which = 2, true; });
    s.GetHandler(fc.Cmd(1))(nullptr);
    EXPECT_EQ(which, 2);

    // A table without command names.
    content::Content empty;
    // With just a forms group there is no slot even for a built-in command, so BC_QUIT can be
    // neither found nor set.
    empty.AddGroup("Forms", NT_FORM);
    FormHost bare(empty, true);
    CRV_CommandServer none(&bare, nullptr);
    EXPECT_FALSE(bool(none.GetHandler(BC_QUIT)));
    EXPECT_FALSE(none.SetHandler(BC_QUIT, [](CRV_Control*) { return true; }));
}

TEST(CommandServer, BuiltinsWithTheirSendersAndOthers) {
    FormContent fc;
    FormHost host(fc.c, true);
    host.Start();
    CRV_CommandServer& s = *host.commands;
    CRV_Form form(nullptr, &host.input, &host);
    // Sets the variable before Bind, because Bind is what turns the ID into the pointer the
    // handlers work through.
    auto make = [&](uint32_t type, int word, const char* var) {
        auto c = form.CreateControl(type);
        c->SetBlockWord(word, fc.Var(var));
        c->Bind(&s);
        return c;
    };
    auto check = make(CT_CHECK_BOX, CRV_CheckBox::W_VALUE_VAR, "Check");
    auto unbound = make(CT_CHECK_BOX, CRV_CheckBox::W_VALUE_VAR, "Score"); // wrong kind
    EXPECT_EQ(static_cast<CRV_CheckBox*>(unbound.get())->m_pCheckVar, nullptr);
    auto list = make(CT_LIST_BOX, CRV_ListBox::W_LIST_VAR, "List");
    auto plain = form.CreateControl(CT_PICTURE);

    // Toggle: 2 -> 0 -> 1; other senders change nothing.
    host.values.check = 2;
    // Any nonzero byte counts as set: 2 becomes 0, where flipping the low bit would give 3.
    s.GetHandler(BC_TOGGLE_BYTE)(check.get());
    EXPECT_EQ(host.values.check, 0);
    s.GetHandler(BC_TOGGLE_BYTE)(check.get());
    EXPECT_EQ(host.values.check, 1);
    // True means the form goes on, not that something was toggled. A check box without its
    // variable, a list box and a null sender all get it.
    EXPECT_TRUE(s.GetHandler(BC_TOGGLE_BYTE)(unbound.get()));
    EXPECT_TRUE(s.GetHandler(BC_TOGGLE_BYTE)(list.get()));
    EXPECT_TRUE(s.GetHandler(BC_TOGGLE_BYTE)(nullptr));
    EXPECT_EQ(host.values.check, 1);

    // Select player: only a row of an existing player.
    host.players = 3;
    auto* lb = static_cast<CRV_ListBox*>(list.get());
    // The rows run in order on one host, so state carries over. With 3 players rows 0 to 2 are
    // valid; the last case picks row 3 after row 2 and must keep 2, not fall back to -1.
    const struct {
        int32_t row, current;
    } rows[] = {{-1, -1}, {3, -1}, {0, 0}, {2, 2}, {3, 2}};
    for (auto r : rows) {
        SCOPED_TRACE(r.row);
        lb->m_nSelected = r.row;
        EXPECT_TRUE(s.GetHandler(BC_SELECT_PLAYER)(lb));
        EXPECT_EQ(host.currentPlayer, r.current);
    }
    s.GetHandler(BC_SELECT_PLAYER)(check.get());
    EXPECT_EQ(host.currentPlayer, 2);

    // Alpha: only the current alpha.
    s.GetHandler(BC_SET_TRANSPARENT)(plain.get());
    EXPECT_EQ(plain->GetAlpha(), 0);
    // The target alpha is what a control's record supplies, so hiding the control must not
    // overwrite it.
    EXPECT_EQ(plain->m_nTargetAlpha, 255);
    s.GetHandler(BC_SET_OPAQUE)(plain.get());
    EXPECT_EQ(plain->GetAlpha(), 255);

    s.GetHandler(BC_QUIT)(plain.get());
    EXPECT_EQ(host.quits, std::vector<int32_t>{0});

    // Full screen follows the inverted byte.
    host.values.check = 0;
    // The byte goes 0 to 1, giving full screen, then 1 to 0, giving windowed. The picture has no
    // byte to invert, so no third mode is recorded.
    s.CmdToggleFullscreen(check.get());
    s.CmdToggleFullscreen(check.get());
    s.CmdToggleFullscreen(plain.get());
    EXPECT_EQ(host.modes, (std::vector<std::string>{"fullscreen", "windowed"}));
}

TEST(CommandServer, StartEditCopiesAtMost1023Characters) {
    FormContent fc;
    FormHost host(fc.c, true);
    host.Start();
    // A writable string bigger than the edit buffer.
    std::string big(2000, 'x');
    // The terminator is part of the stored size, which makes it 2001 bytes.
    big.push_back('\0');
    host.variables.SetString(fc.Var("Name"), big.data(), uint32_t(big.size()));
    CRV_Form form(nullptr, &host.input, &host);
    auto edit = form.CreateControl(CT_EDIT_BOX);
    edit->SetBlockWord(CRV_EditBox::W_STRING_VAR, fc.Var("Name"));
    edit->Bind(host.commands.get());
    EXPECT_TRUE(host.commands->GetHandler(BC_START_EDIT)(edit.get())) << "the form goes on";
    auto* e = static_cast<CRV_EditBox*>(edit.get());
    EXPECT_TRUE(e->m_bEditing);
    // strlen stopping at 1023 also shows that the cut copy is terminated, 1024 bytes in all.
    EXPECT_EQ(std::strlen(e->m_szEditText), 1023u);
    // A slider sender is refused.
    auto slider = form.CreateControl(CT_SLIDER);
    EXPECT_TRUE(host.commands->GetHandler(BC_START_EDIT)(slider.get()));
}

// A slider starts following the pointer from where it is pressed; the form goes on.
TEST(CommandServer, StartSliderDragFollowsThePointerFromThePress) {
    FormContent fc;
    FormHost host(fc.c, true);
    host.Start();
    CRV_Form form(nullptr, &host.input, &host);
    auto c = form.CreateControl(CT_SLIDER);
    c->SetBlockWord(CRV_Slider::W_VALUE_VAR, fc.Var("Value"));
    c->SetBlockWord(CRV_Slider::W_LOW_VAR, fc.Var("Low"));
    c->SetBlockWord(CRV_Slider::W_HIGH_VAR, fc.Var("High"));
    c->Bind(host.commands.get());
    auto* slider = static_cast<CRV_Slider*>(c.get());
    // The pointer is placed before the handler runs, because the drag takes its start x from the
    // current pointer position.
    host.Mouse(120, 40, true);
    EXPECT_TRUE(host.commands->GetHandler(BC_START_SLIDER_DRAG)(slider));
    EXPECT_TRUE(slider->m_bDragging);
    EXPECT_EQ(slider->m_nDragStartX, 120);
}
