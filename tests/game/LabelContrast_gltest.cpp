// What the demo's forms show at the brightest gamma, measured on the real window and GL device:
// the brightness slider's top doubles every colour, so a light ground turns white. Every text a
// form draws (each label kind, the name box, the player list) must still stand out from what
// lies under its glyphs, whichever frame the buttons under it show (normal, pressed, under the
// mouse, locked), in both languages; and the player list's chosen row must differ from the
// others in hue, not only in lightness, at every brightness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Kernel/draw/RV_Font.h"
#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "game/players/RV_Players.h"
#include "tests/game/support/DisplayFrame.h"

namespace {

constexpr int32_t kBrightest = 10000, kNeutral = 5000, kDarkest = 2000;
constexpr int kButtonFrames = 4; // normal, pressed, under the mouse, locked
// A text this much brighter or darker than its ground reads at a glance (the contrast of large
// text on the web's accessibility scale).
constexpr double kLeastContrast = 3.0;

double Linear(uint32_t channel) {
    const double c = double(channel) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(uint32_t p) {
    return 0.2126 * Linear(p >> 16 & 0xFF) + 0.7152 * Linear(p >> 8 & 0xFF) +
           0.0722 * Linear(p & 0xFF);
}
double Contrast(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Hsv {
    double hue = 0, saturation = 0; // degrees; 0..1
};
Hsv HueOf(double r, double g, double b) {
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
    Hsv out;
    out.saturation = hi > 0 ? d / hi : 0;
    if (d <= 0)
        return out;
    double h = hi == r ? std::fmod((g - b) / d, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
    out.hue = h * 60 < 0 ? h * 60 + 360 : h * 60;
    return out;
}
double HueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

// The controls that draw text with a font.
bool DrawsText(CRV_Control* c) {
    return dynamic_cast<CRV_TextLabel*>(c) || dynamic_cast<CRV_StringLabel*>(c) ||
           dynamic_cast<CRV_NumberLabel*>(c) || dynamic_cast<CRV_EditBox*>(c) ||
           dynamic_cast<CRV_ListBox*>(c);
}

class LabelContrast : public DisplayFrameFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        std::ofstream(m_dir / "Language.dat", std::ios::binary) << GetParam();
        DisplayFrameFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_frame->LoadLevel(Names().GetIDByName("testInterface.lvl"), true);
        // What the forms show of the game: two players, a name in the editor, a score.
        RV_AddPlayer(*m_frame, "Anna");
        RV_AddPlayer(*m_frame, "Boris");
        std::snprintf(m_frame->m_szCurrentUser, sizeof m_frame->m_szCurrentUser, "Anna");
        m_frame->m_nGameScore = 165;
    }

    // The form stack drawn and shown as a frame draws it, without updating the controls, so the
    // frames the test gives them stay; read back through the gamma ramp.
    plat::Image Draw(int32_t brightness) {
        m_frame->ApplyBrightness(brightness);
        g_pDevice->BeginScene();
        g_pDevice->Clear(0xFF000000u);
        m_frame->GetFormManager()->Render();
        g_pDevice->EndScene();
        g_pDevice->Present();
        return Screen();
    }
    CRV_Form* ShowAlone(ResourceID id) {
        CRV_FormManager* forms = m_frame->GetFormManager();
        forms->CloseAllForms();
        return forms->ShowForm(id, false, false);
    }

    // Per text control of the form, the pixels where its glyphs are fully inked: each control
    // draws in a colour of its own that no picture of the demo holds, enabled and with no row
    // chosen, and the pixels of exactly that colour are its.
    std::vector<std::vector<size_t>> Glyphs(CRV_Form& form, const std::vector<CRV_Control*>& texts) {
        std::vector<uint32_t> colours;
        std::vector<const uint8_t*> enabled;
        std::vector<int32_t> rows;
        for (size_t i = 0; i < texts.size(); ++i) {
            CRV_Control* c = texts[i];
            colours.push_back(c->GetColour());
            enabled.push_back(c->m_pEnabledVar);
            c->m_pEnabledVar = nullptr;
            c->SetColour(Code(i));
            if (auto* list = dynamic_cast<CRV_ListBox*>(c)) {
                rows.push_back(list->m_nSelected);
                list->m_nSelected = -1;
            }
        }
        const plat::Image coded = Draw(kNeutral);
        std::vector<std::vector<size_t>> out(texts.size());
        for (size_t p = 0; p < coded.pixels.size(); ++p)
            for (size_t i = 0; i < texts.size(); ++i)
                if ((coded.pixels[p] & 0xFFFFFFu) == (Code(i) & 0xFFFFFFu))
                    out[i].push_back(p);
        for (size_t i = 0, r = 0; i < texts.size(); ++i) {
            texts[i]->SetColour(colours[i]);
            texts[i]->m_pEnabledVar = enabled[i];
            if (auto* list = dynamic_cast<CRV_ListBox*>(texts[i]))
                list->m_nSelected = rows[r++];
        }
        (void)form;
        return out;
    }
    static uint32_t Code(size_t i) { return 0xFFFF00FFu | uint32_t(8 + 4 * i) << 8; }

    // The picture with every text hidden: what lies under the glyphs.
    plat::Image Ground(const std::vector<CRV_Control*>& texts, int32_t brightness) {
        static const uint8_t kHidden = 0;
        std::vector<const uint8_t*> visible;
        for (CRV_Control* c : texts) {
            visible.push_back(c->m_pVisibleVar);
            c->m_pVisibleVar = &kHidden;
        }
        const plat::Image ground = Draw(brightness);
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i]->m_pVisibleVar = visible[i];
        return ground;
    }

    static std::vector<CRV_Control*> Texts(CRV_Form& form) {
        std::vector<CRV_Control*> out;
        for (int i = 0; i < form.GetChildCount(); ++i)
            if (DrawsText(form.GetChild(i)))
                out.push_back(form.GetChild(i));
        return out;
    }
    static std::vector<CRV_Control*> Buttons(CRV_Form& form) {
        std::vector<CRV_Control*> out;
        for (int i = 0; i < form.GetChildCount(); ++i)
            if (form.GetChild(i)->GetControlType() == CT_BUTTON &&
                *form.GetChild(i)->GetFrameCount() == kButtonFrames)
                out.push_back(form.GetChild(i));
        return out;
    }
    // The button a label stands on: the one under the middle of the label's box.
    static const CRV_Control* ButtonUnder(CRV_Control& label, const std::vector<CRV_Control*>& buttons) {
        const plat::Vec3 at = label.GetAbsolutePosition();
        const float x = at.x + float(*label.GetWidth()) / 2, y = at.y + float(*label.GetHeight()) / 2;
        for (CRV_Control* b : buttons) {
            const plat::Vec3 bat = b->GetAbsolutePosition();
            if (x > bat.x && x < bat.x + float(*b->GetWidth()) && y > bat.y &&
                y < bat.y + float(*b->GetHeight()))
                return b;
        }
        return nullptr;
    }
    // A label's letters keep a sixth of their button's height from its top and bottom edges, so
    // they never touch its rim.
    void ExpectClearOfTheEdges(const std::vector<size_t>& ink, const CRV_Control& button) {
        int top = plat::kPictureHeight, bottom = -1;
        for (size_t p : ink) {
            top = std::min(top, int(p / plat::kPictureWidth));
            bottom = std::max(bottom, int(p / plat::kPictureWidth));
        }
        const plat::Vec3 at = const_cast<CRV_Control&>(button).GetAbsolutePosition();
        const int height = *const_cast<CRV_Control&>(button).GetHeight();
        EXPECT_GE(top - int(at.y), height / 6) << "letters touch the top of the button at " << at.x
                                                << ", " << at.y;
        EXPECT_GE(int(at.y) + height - 1 - bottom, height / 6)
            << "letters touch the bottom of the button at " << at.x << ", " << at.y;
    }
    std::vector<ResourceID> AllForms() {
        std::vector<ResourceID> out;
        CRV_NameServer& names = Names();
        for (int g = 0; g < names.GetGroupCount(); ++g) {
            const CRV_NameGroup* group = names.GetGroup(g);
            if (group && group->m_nType == NT_FORM)
                for (int e = 0; e < group->GetEntryCount(); ++e)
                    out.push_back(MakeResourceID(uint32_t(g), uint32_t(e)));
        }
        return out;
    }
};

TEST_P(LabelContrast, EveryTextStandsOutFromItsGroundAtTheBrightestGamma) {
    for (ResourceID id : AllForms()) {
        const std::string name = Names().GetName(id);
        SCOPED_TRACE(name);
        CRV_Form* form = ShowAlone(id);
        ASSERT_NE(form, nullptr);
        if (form->GetBlockWord(CRV_Control::W_FLAGS) & 1)
            continue; // drawn through its own texture on a tilted card: no screen pixels to match
        const std::vector<CRV_Control*> texts = Texts(*form);
        if (texts.empty())
            continue;
        const std::vector<std::vector<size_t>> glyphs = Glyphs(*form, texts);
        const std::vector<CRV_Control*> buttons = Buttons(*form);
        for (size_t i = 0; i < texts.size(); ++i)
            if (!glyphs[i].empty())
                if (const CRV_Control* under = ButtonUnder(*texts[i], buttons))
                    ExpectClearOfTheEdges(glyphs[i], *under);
        for (int frame = 0; frame < (buttons.empty() ? 1 : kButtonFrames); ++frame) {
            SCOPED_TRACE("buttons in frame " + std::to_string(frame));
            for (CRV_Control* b : buttons)
                b->m_nFrame = frame;
            const plat::Image shown = Draw(kBrightest);
            const plat::Image ground = Ground(texts, kBrightest);
            for (size_t i = 0; i < texts.size(); ++i) {
                if (glyphs[i].size() < 8)
                    continue; // nothing written (an empty text)
                std::vector<double> contrast;
                for (size_t p : glyphs[i])
                    contrast.push_back(Contrast(shown.pixels[p], ground.pixels[p]));
                // Most of the glyphs' ink, not a lucky pixel or two.
                std::nth_element(contrast.begin(), contrast.begin() + contrast.size() / 4,
                                 contrast.end());
                const double typical = contrast[contrast.size() / 4];
                const plat::Vec3 at = texts[i]->GetAbsolutePosition();
                EXPECT_GE(typical, kLeastContrast)
                    << "the text at (" << at.x << ", " << at.y << ") of control type "
                    << texts[i]->GetControlType();
                if (typical < kLeastContrast)
                    KeepPicture(shown, "contrast-" + std::string(GetParam()) + "-" + name + "-" +
                                           std::to_string(frame) + ".png");
            }
        }
    }
}

// The player list with the first of two players chosen: the chosen row's ink and the other's
// differ in hue by at least a sixth of the colour circle, and neither turns grey or white.
TEST_P(LabelContrast, TheChosenPlayerStandsOutByHueAtEveryBrightness) {
    CRV_Form* form = ShowAlone(Names().GetIDByName("Autorization.frm"));
    ASSERT_NE(form, nullptr);
    auto* list = dynamic_cast<CRV_ListBox*>(form->GetChild(0));
    ASSERT_NE(list, nullptr);
    list->m_nSelected = 0;
    const std::vector<CRV_Control*> texts = {list};
    const std::vector<size_t> ink = Glyphs(*form, texts)[0];
    ASSERT_GT(ink.size(), 40u);
    const int top = int(list->GetAbsolutePosition().y);
    const int lineHeight = list->m_pNormalFont ? int(list->m_pNormalFont->m_nLineHeight) : 0;
    ASSERT_GT(lineHeight, 0);
    for (int32_t brightness : {kDarkest, kNeutral, 7500, kBrightest}) {
        SCOPED_TRACE("brightness " + std::to_string(brightness));
        const plat::Image shown = Draw(brightness);
        double sum[2][3] = {};
        int n[2] = {};
        for (size_t p : ink) {
            const int row = (int(p / shown.width) - top) / lineHeight;
            if (row < 0 || row > 1)
                continue;
            const uint32_t c = shown.pixels[p];
            sum[row][0] += c >> 16 & 0xFF, sum[row][1] += c >> 8 & 0xFF, sum[row][2] += c & 0xFF;
            ++n[row];
        }
        ASSERT_GT(n[0], 0);
        ASSERT_GT(n[1], 0);
        const Hsv chosen = HueOf(sum[0][0] / n[0], sum[0][1] / n[0], sum[0][2] / n[0]);
        const Hsv other = HueOf(sum[1][0] / n[1], sum[1][1] / n[1], sum[1][2] / n[1]);
        EXPECT_GE(chosen.saturation, 0.25) << "the chosen row is grey or white";
        EXPECT_GE(other.saturation, 0.25) << "the other rows are grey or white";
        EXPECT_GE(HueDistance(chosen.hue, other.hue), 60.0)
            << "hues " << chosen.hue << " and " << other.hue;
        if (::testing::Test::HasFailure())
            KeepPicture(shown, "players-" + std::to_string(brightness) + ".png");
    }
}

std::string LanguageName(const ::testing::TestParamInfo<const char*>& language) {
    return std::string(language.param) == "419" ? "Russian" : "English";
}
INSTANTIATE_TEST_SUITE_P(BothLanguages, LabelContrast, ::testing::Values("409", "419"),
                         LanguageName);

} // namespace
