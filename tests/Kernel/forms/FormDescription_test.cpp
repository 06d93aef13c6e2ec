// A form written by hand in the content description, built into a pack and shown by the form
// manager; mistakes in the description are refused with the entry named.
#include <gtest/gtest.h>

#include "content/Description.h"
#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "tests/Kernel/forms/FormTestSupport.h"

using namespace formtest;

namespace {

// Wraps one form's JSON in a whole content description, so a test supplies only the form and can
// name the entries listed here. The first test parses the result, starts a form host over it with
// its own command table, shows the form, checks the bound controls and then drives the mouse. The
// second parses broken forms and reads the error text. The variable names must match those the
// host binds to its test values.
std::string Description(const std::string& form) {
    std::string groups = R"({"engine_ids": false, "groups": [
      {"name": "Forms", "type": "NT_FORM", "directory": "\\Forms\\", "entries": [
        {"name": "Menu.frm", "form": )" + form + R"(}]},
      {"name": "Texts", "type": "NT_TEXT", "directory": "\\Texts\\", "entries": [
        {"name": "Title.msg", "text": [[1033, "Title"]]}]},
      {"name": "Variables", "type": "NT_VARIABLE", "entries": [
        {"name": "Enabled"}, {"name": "Visible"}, {"name": "Check"}, {"name": "Name"},
        {"name": "Score"}, {"name": "List"}, {"name": "Scroll"}, {"name": "Start"},
        {"name": "End"}, {"name": "Low"}, {"name": "High"}, {"name": "Value"}, {"name": "Label"},
        {"name": "Count"}]})";
    // Groups 0 to 2 are written above, so fillers 3 to 16 put Commands at index 17, where the
    // built-in IDs need it.
    for (int g = 3; g < kCommandGroup; ++g)
        groups += R"(, {"name": "Filler)" + std::to_string(g) + R"(", "type": 0})";
    groups += R"(, {"name": "Commands", "type": "NT_COMMAND", "entries": [)";
    // These take entries 0 to 9, so Play becomes entry 10 and Quit 11. Each piece ends in a comma
    // because Play follows.
    for (int i = 0; i < 10; ++i)
        groups += R"({"name": "Builtin)" + std::to_string(i) + R"("}, )";
    groups += R"({"name": "Play"}, {"name": "Quit"}]}]})";
    return groups;
}

} // namespace

TEST(FormDescription, AHandWrittenFormLoadsAndBinds) {
    const std::string form = R"({
        "x": 100, "y": 50, "width": 400, "height": 300, "colour": "80FFFFFF",
        "enter_key": "Play", "escape_key": "Quit", "activate": "Play",
        "controls": [
          {"type": "button", "x": 10, "y": 10, "width": 100, "height": 30, "click": "Play",
           "hit": [0, 0, 100, 30], "enabled": "Enabled"},
          {"type": "text_label", "text": "Title.msg", "halign": 1, "background": true},
          {"type": "check_box", "value": "Check", "click": "Builtin2"},
          {"type": "slider", "value": "Value", "low": "Low", "high": "High", "min": 10,
           "max": 90, "vertical": true},
          {"type": "number_label", "value": "Score", "digits": 3, "zero_pad": true},
          {"type": "list_box", "list": "List", "scroll": "Scroll", "double_click": "Play"}
        ]})";
    // The same form is read once from a pack and once from loose files, with a fresh host and
    // counter each time.
    for (bool pack : {true, false}) {
        SCOPED_TRACE(pack);
        content::Description d = content::ParseDescription(Description(form), ".");
        FormHost host(d.content, pack);
        int played = 0;
        struct Table : CRV_CommandTable {
            int* played;
            ResourceID play;
            void RegisterCommands(CRV_CommandServer& s) override {
                s.SetHandler(play, [this](CRV_Control*) { return ++*played, true; });
            }
        } table;
        // Both fields must be set before Start, which hands the table to the command server: the
        // handler is registered under play and counts through played.
        table.played = &played;
        table.play = d.content.FindID("Play");
        host.Start(&table);
        CRV_Form* f = host.forms->ShowForm(d.content.FindID("Menu.frm"), false, false);
        ASSERT_NE(f, nullptr);
        // The first two hex digits of the colour are the alpha, so 80FFFFFF gives 0x80.
        EXPECT_EQ(f->m_nTargetAlpha, 0x80);
        EXPECT_EQ(played, 1) << "activated";
        // A wrong count ends the test here, because the checks below index children 0 to 5 and
        // cast them by their place in the list.
        ASSERT_EQ(f->GetChildCount(), 6);
        EXPECT_EQ(f->GetChild(0)->m_pEnabledVar, &host.values.enabled);
        EXPECT_STREQ(static_cast<CRV_TextLabel*>(f->GetChild(1))->m_szText, "Title");
        EXPECT_EQ(static_cast<CRV_CheckBox*>(f->GetChild(2))->m_pCheckVar, &host.values.check);
        auto* slider = static_cast<CRV_Slider*>(f->GetChild(3));
        EXPECT_TRUE(slider->IsVertical());
        EXPECT_EQ(slider->m_pHighVar, &host.values.high);
        EXPECT_EQ(static_cast<CRV_NumberLabel*>(f->GetChild(4))->GetDigitCount(), 3);
        EXPECT_TRUE(bool(static_cast<CRV_ListBox*>(f->GetChild(5))->m_pfnDoubleClick));
        // A click on the button: pointer inside the form and the button.
        for (bool down : {false, true, false}) {
            // The form's (100, 50) plus the button's (10, 10) puts the button's corner at (110,
            // 60), so this point is 5 pixels inside it. Up, down, up, with an update after each,
            // makes one click.
            host.Mouse(115, 65, down);
            host.forms->Update(16);
        }
        // One call came from the activation and one from the click.
        EXPECT_EQ(played, 2);
        host.values.check = 0;
        for (bool down : {false, true, false}) {
            host.Mouse(100, 50, down); // the check box sits at the form's corner, hit 0 x 0
            host.forms->Update(16);
        }
        // Only one press was made, so a toggle could not have undone itself and would show here.
        EXPECT_EQ(host.values.check, 0);
    }
}

TEST(FormDescription, MistakesAreRefused) {
    const struct {
        const char* form;
        const char* needle;
    } cases[] = {
        {R"({"controls": [{"type": "knob"}]})", "unknown control type \"knob\""},
        {R"({"controls": [{"type": "button", "clik": "Play"}]})", "unknown field \"clik\""},
        {R"({"enter_key": "Ply"})", "names no entry"},
        {R"({"enter": "Play"})", "activate"},
        {R"({"colour": "FFFFFF"})", "colour"},
        {R"({"hit": [1, 2]})", "hit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        try {
            content::ParseDescription(Description(c.form), ".");
            // Reached only when parsing did not throw; it records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "accepted";
        } catch (const content::ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Menu.frm"), std::string::npos) << e.what();
        }
    }
}
