// Labels as the player sees them: where the text lands in the box, its colour when enabled and when
// disabled, the background picture behind it, a disabled label that stands still, the message
// label clearing on both "no message" values, and the number label's padding and alignment.
#include <gtest/gtest.h>

#include "Kernel/forms/RV_Labels.h"
#include "content/FormWriters.h"
#include "tests/Kernel/forms/FormTestSupport.h"
#include "tests/support/ResourceTestHelpers.h"

using namespace formtest;

namespace {

constexpr uint32_t kOwnColour = 0xFF00FF00u;
constexpr uint32_t kTextDisabledColour = 0xFF123456u;

// A label at (10, 20) of 100 x 40 in a form at the origin, its enabled flag bound to "Enabled",
// a 100 x 40 picture of its own, and a metric font (8 pixels a glyph, lines 20 high) with a texture.
struct LabelsRig {
    FormContent fc;
    std::unique_ptr<FormHost> host;
    LogTable table{fc};
    std::unique_ptr<CRV_Form> form;
    std::unique_ptr<CRV_Font> font = MetricFont();
    FakeGraphics fontGraphics;
    CRV_Control* control = nullptr;

    explicit LabelsRig(uint32_t type,
                       std::initializer_list<std::pair<int, ResourceID>> words = {}) {
        host = std::make_unique<FormHost>(fc.c, true);
        host->Start(&table);
        form = std::make_unique<CRV_Form>(nullptr, &host->input, host.get());
        auto c = form->CreateControl(type);
        c->SetPosition({10, 20, 0});
        *c->GetWidth() = 100;
        *c->GetHeight() = 40;
        c->SetColour(kOwnColour);
        c->SetBlockWord(CRV_Control::W_ENABLED_VAR, fc.Var("Enabled"));
        for (int i = 0; i < 4; ++i)
            c->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{0, 0, 100, 40}[size_t(i)]);
        for (auto [w, v] : words)
            c->SetBlockWord(w, v);
        host->graphics.AddTexture(2, {{100, 40}}, 1);
        c->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 2);
        *c->GetFrameCount() = 1;
        c->BuildFrames(&host->graphics);
        control = c.get();
        form->AddChild(std::move(c));
        form->Bind(host->commands.get());
        fontGraphics.AddTexture(1, {{128, 320}}, 1);
        font->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 1);
        font->BuildFrames(&fontGraphics);
    }
    const std::vector<plat::NullSpriteRecord>& Draw() {
        host->device.ClearRecords();
        control->Draw();
        return host->device.sprites;
    }
};

} // namespace

TEST(TextLabel, TextPlaceColourAndBackground) {
    struct Case {
        const char* name;
        bool enabled, background;
        int32_t hAlign, vAlign;
        float x, y;        // the first glyph
        bool drawsPicture; // the label's own picture behind the text
        uint32_t colour;
    };
    // "ab" is 16 pixels wide and 20 high in the 100 x 40 box at (10, 20).
    const Case cases[] = {
        {"near, top", true, false, ALIGN_NEAR, ALIGN_NEAR, 10, 20, false, kOwnColour},
        {"centred", true, false, ALIGN_CENTRE, ALIGN_CENTRE, 52, 30, false, kOwnColour},
        {"far, bottom", true, false, ALIGN_FAR, ALIGN_FAR, 94, 40, false, kOwnColour},
        {"background behind", true, true, ALIGN_NEAR, ALIGN_NEAR, 10, 20, true, kOwnColour},
        {"disabled: own colour, no background", false, true, ALIGN_FAR, ALIGN_NEAR, 94, 20, false,
         kTextDisabledColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabelsRig rig(CT_TEXT_LABEL, {{CRV_TextLabel::W_HALIGN, uint32_t(c.hAlign)},
                                      {CRV_TextLabel::W_VALIGN, uint32_t(c.vAlign)},
                                      {CRV_TextLabel::W_DISABLED_COLOUR, kTextDisabledColour}});
        auto* label = static_cast<CRV_TextLabel*>(rig.control);
        static_cast<uint8_t*>(label->GetBlockBytes())[CRV_TextLabel::kBackgroundByte] =
            c.background ? 1 : 0;
        label->m_pFont = rig.font.get();
        label->m_szText = "ab";
        rig.host->values.enabled = c.enabled ? 1 : 0;
        const auto& sprites = rig.Draw();
        ASSERT_EQ(sprites.size(), c.drawsPicture ? 3u : 2u);
        const auto& glyph = sprites[c.drawsPicture ? 1 : 0].sprite;
        EXPECT_FLOAT_EQ(glyph.translation.x, c.x);
        EXPECT_FLOAT_EQ(glyph.translation.y, c.y);
        EXPECT_EQ(glyph.color, c.colour);
        EXPECT_EQ(sprites.back().sprite.color, c.colour);
        if (c.drawsPicture) {
            EXPECT_EQ(sprites[0].sprite.src.Width(), 100);
        }
    }
}

// A text label whose font is missing shows its picture in place of the text.
TEST(TextLabel, WithoutAFontItShowsItsPicture) {
    LabelsRig rig(CT_TEXT_LABEL);
    static_cast<CRV_TextLabel*>(rig.control)->m_szText = "ab";
    const auto& sprites = rig.Draw();
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].sprite.src.Width(), 100);
}

// After a device reset the textures are made anew: a form shown again draws its labels'
// background from the new picture, not from the one let go of.
TEST(TextLabel, AfterAResetTheBackgroundUsesTheNewPicture) {
    LabelsRig rig(CT_TEXT_LABEL);
    auto* label = static_cast<CRV_TextLabel*>(rig.control);
    static_cast<uint8_t*>(label->GetBlockBytes())[CRV_TextLabel::kBackgroundByte] = 1;
    label->m_szText = "ab";
    FakeGraphics reset;
    reset.AddTexture(2, {{100, 40}}, 1);
    rig.form->ResolveTexture(&reset);
    label->m_pFont = rig.font.get(); // the test's font comes from no font server
    const auto& sprites = rig.Draw();
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[0].sprite.texture, reset.GetTexture(2)->frames[0]);
}

TEST(TextLabel, ADisabledLabelIgnoresThePointer) {
    const FormContent ids; // every rig's content names the same IDs
    LabelsRig rig(CT_TEXT_LABEL, {{CRV_Control::W_ENTER_COMMAND, ids.Cmd(0)}});
    rig.host->values.enabled = 0;
    rig.host->Mouse(20, 30, false);
    EXPECT_TRUE(rig.control->Update(16));
    EXPECT_TRUE(rig.table.log.empty());
    rig.host->values.enabled = 1;
    rig.control->Update(16);
    EXPECT_EQ(rig.table.log, std::vector<std::string>{"Cmd0"});
}

// The message label of a form read from its file: the message a form raised shows its text; both
// "no message" values clear it.
TEST(MessageLabel, ShowsTheRaisedMessageAndClearsOnBothNoMessageValues) {
    FormContent fc;
    const ResourceID hello =
        fc.c.AddEntry(fc.texts, "Hello.msg", content::BuildMsg({{1033, "Hello"}}));
    CRV_Form record(nullptr, nullptr, nullptr);
    record.AddChild(record.CreateControl(CT_MESSAGE_LABEL));
    const ResourceID id = content::AddForm(fc.c, fc.forms, "Messages.frm", record);
    FormHost host(fc.c, true);
    host.Start();
    CRV_Form* form = host.forms->ShowForm(id, false, false);
    ASSERT_NE(form, nullptr);
    auto* label = static_cast<CRV_TextLabel*>(form->GetChild(0));
    const struct {
        int32_t message;
        const char* text;
    } cases[] = {{int32_t(hello), "Hello"}, {-1, ""}, {-2, ""}};
    for (auto c : cases) {
        SCOPED_TRACE(c.message);
        label->m_szText = "an old message";
        g_nFormMessageID = c.message;
        g_bFormMessageRaised = true;
        EXPECT_TRUE(label->Update(16));
        EXPECT_STREQ(label->m_szText, c.text);
        EXPECT_FALSE(g_bFormMessageRaised);
    }
    g_nFormMessageID = -1;
}

TEST(FontLabel, BindsItsIndexVariableOnlyWhenNamed) {
    const FormContent ids;
    LabelsRig named(CT_FONT_LABEL, {{CRV_FontLabel::W_INDEX_VAR, ids.Var("Check")}});
    EXPECT_EQ(static_cast<CRV_FontLabel*>(named.control)->m_pIndexVar, &named.host->values.check);
    LabelsRig unnamed(CT_FONT_LABEL);
    EXPECT_EQ(static_cast<CRV_FontLabel*>(unnamed.control)->m_pIndexVar, nullptr);
}

TEST(NumberAndStringLabels, TextPlaceAndColour) {
    struct Case {
        const char* name;
        uint32_t type;
        bool enabled, zeroPad, far;
        size_t glyphs;
        float x;
        uint32_t colour;
    };
    // The score is 7 in three digits; the string label shows "label".
    const Case cases[] = {
        {"number, padded, near", CT_NUMBER_LABEL, true, true, false, 3, 10, kOwnColour},
        {"number, unpadded, far", CT_NUMBER_LABEL, true, false, true, 1, 102, kOwnColour},
        {"number, disabled", CT_NUMBER_LABEL, false, true, true, 3, 86, kDisabledLabelColour},
        {"string", CT_STRING_LABEL, true, false, false, 5, 10, kOwnColour},
        {"string, disabled", CT_STRING_LABEL, false, false, false, 5, 10, kDisabledLabelColour},
    };
    const FormContent ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool number = c.type == CT_NUMBER_LABEL;
        LabelsRig rig(c.type, {{number ? int(CRV_NumberLabel::W_VALUE_VAR)
                                       : int(CRV_StringLabel::W_STRING_VAR),
                                ids.Var(number ? "Score" : "Label")}});
        rig.host->values.score = 7;
        if (number) {
            auto* n = static_cast<CRV_NumberLabel*>(rig.control);
            n->GetDigitCount() = 3;
            n->GetZeroPad() = c.zeroPad ? 1 : 0;
            n->GetRightAlign() = c.far ? 1 : 0;
            n->m_pFont = rig.font.get();
        } else {
            static_cast<CRV_StringLabel*>(rig.control)->m_pFont = rig.font.get();
        }
        rig.host->values.enabled = c.enabled ? 1 : 0;
        const auto& sprites = rig.Draw();
        ASSERT_EQ(sprites.size(), c.glyphs);
        EXPECT_FLOAT_EQ(sprites[0].sprite.translation.x, c.x);
        EXPECT_EQ(sprites[0].sprite.color, c.colour);
    }
}

// A label's visible and enabled flags read a byte variable or the low byte of a number, so a hall
// row's level hides the row's numbers while it is 0; a text variable leaves the flag unbound.
TEST(NumberAndStringLabels, TheirFlagsReadAByteOrANumber) {
    struct Case {
        const char* name;
        int word;
        const char* variable;
        int32_t number;
        size_t glyphs;
        uint32_t colour;
        int warnings;
    };
    constexpr int kVisible = CRV_Control::W_VISIBLE_VAR, kEnabled = CRV_Control::W_ENABLED_VAR;
    // The label shows the value 42; the flag's variable holds `number`.
    const Case cases[] = {
        {"visible by a number of 0", kVisible, "Score", 0, 0, kOwnColour, 0},
        {"visible by a number of 60", kVisible, "Score", 60, 2, kOwnColour, 0},
        {"visible by a number of -1", kVisible, "Score", -1, 2, kOwnColour, 0},
        {"visible by a byte of 0", kVisible, "Visible", 0, 0, kOwnColour, 0},
        {"visible by a text", kVisible, "Label", 0, 2, kOwnColour, 1},
        {"enabled by a number of 0", kEnabled, "Score", 0, 2, kDisabledLabelColour, 0},
        {"enabled by a number of 1", kEnabled, "Score", 1, 2, kOwnColour, 0},
    };
    const FormContent ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLog log;
        LabelsRig rig(CT_NUMBER_LABEL, {{int(CRV_NumberLabel::W_VALUE_VAR), ids.Var("Value")},
                                        {CRV_Control::W_ENABLED_VAR, RV_NONE_ID},
                                        {c.word, ids.Var(c.variable)}});
        auto* n = static_cast<CRV_NumberLabel*>(rig.control);
        n->m_pFont = rig.font.get();
        rig.host->values.value = 42;
        rig.host->values.score = c.number;
        rig.host->values.visible = uint8_t(c.number);
        const auto& sprites = rig.Draw();
        ASSERT_EQ(sprites.size(), c.glyphs);
        if (!sprites.empty()) {
            EXPECT_EQ(sprites[0].sprite.color, c.colour);
        }
        EXPECT_EQ(log.Count("WARNING"), c.warnings) << log.Text();
    }
}

TEST(NumberAndStringLabels, WithoutAVariableTheyShowTheirPicture) {
    for (uint32_t type : {uint32_t(CT_NUMBER_LABEL), uint32_t(CT_STRING_LABEL)}) {
        SCOPED_TRACE(type);
        LabelsRig rig(type);
        const auto& sprites = rig.Draw();
        ASSERT_EQ(sprites.size(), 1u);
        EXPECT_EQ(sprites[0].sprite.src.Width(), 100);
    }
}

// A string label and a number label read from a form take their font from the font server and
// write their values with it, not their picture in its place.
TEST(NumberAndStringLabels, ReadFromAFormTheyWriteWithTheirFont) {
    FormContent fc;
    const ResourceID font = AddMetricFont(fc);

    CRV_Form record(nullptr, nullptr, nullptr);
    const std::pair<uint32_t, const char*> labels[] = {{CT_STRING_LABEL, "Label"},
                                                      {CT_NUMBER_LABEL, "Score"}};
    for (auto [type, var] : labels) {
        auto c = record.CreateControl(type);
        *c->GetWidth() = 100;
        *c->GetHeight() = 40;
        // Both keep the font and the variable in the same words.
        c->SetBlockWord(CRV_StringLabel::W_FONT, font);
        c->SetBlockWord(CRV_StringLabel::W_STRING_VAR, fc.Var(var));
        record.AddChild(std::move(c));
    }
    const ResourceID id = content::AddForm(fc.c, fc.forms, "Labels.frm", record);
    FormHost host(fc.c, true);
    CRV_FontServer fontServer(host.servers.get());
    host.fontServer = &fontServer;
    host.Start();
    host.values.score = 42;
    CRV_Form* form = host.forms->ShowForm(id, false, false);
    ASSERT_NE(form, nullptr);
    const struct {
        const char* name;
        size_t glyphs;
    } cases[] = {{"string \"label\"", 5}, {"number 42", 2}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        host.device.ClearRecords();
        form->GetChild(i)->Draw();
        ASSERT_EQ(host.device.sprites.size(), cases[i].glyphs);
        EXPECT_EQ(host.device.sprites[0].sprite.src.Width(), 8);
    }
}

// Labels and pictures never stop their form's update: the form's keys still work with each of
// them in it (here Escape runs the form's command).
TEST(TextLabel, LabelsAndPicturesLeaveTheFormsKeysWorking) {
    for (uint32_t type : {uint32_t(CT_TEXT_LABEL), uint32_t(CT_MESSAGE_LABEL),
                          uint32_t(CT_NUMBER_LABEL), uint32_t(CT_STRING_LABEL),
                          uint32_t(CT_ANIMATED_PICTURE)}) {
        SCOPED_TRACE(type);
        LabelsRig rig(type);
        rig.form->SetBlockWord(CRV_Form::W_ESCAPE_KEY, rig.fc.Cmd(1));
        rig.form->Bind(rig.host->commands.get());
        rig.host->input.SetKey(27, 1);
        EXPECT_TRUE(rig.form->Update(16));
        EXPECT_EQ(rig.table.log, std::vector<std::string>{"Cmd1"});
    }
}
