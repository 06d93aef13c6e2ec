// The options' brightness slider on the real window and GL device with the demo content: the
// frame in which the player drags the slider's knob is the frame whose picture the screen shows
// brighter, as the gamma ramp follows the slider while the options are on top.
#include <gtest/gtest.h>

#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/forms/RV_InputControls.h"
#include "tests/game/support/DisplayFrame.h"

namespace {

// The mean of the red, green and blue of every pixel the window shows.
double MeanLevel(const plat::Image& image) {
    double sum = 0;
    for (uint32_t p : image.pixels)
        sum += double((p >> 16) & 0xFF) + double((p >> 8) & 0xFF) + double(p & 0xFF);
    return image.pixels.empty() ? 0 : sum / (3.0 * double(image.pixels.size()));
}

using Brightness = DisplayFrameFixture;

TEST_F(Brightness, TheSliderBrightensThePictureInTheFrameItMoves) {
    CRV_NameServer* names = m_frame->GetNameServer();
    ASSERT_TRUE(names);
    m_frame->LoadLevel(names->GetIDByName("testInterface.lvl"), true);
    CRV_Form* options =
        m_frame->GetFormManager()->ShowForm(names->GetIDByName("OptionsForm.frm"), false, false);
    ASSERT_TRUE(options);
    // The slider bound to the brightness.
    const ResourceID brightness = names->GetIDByName("CurrentBrightness");
    CRV_Control* slider = nullptr;
    for (int i = 0; i < options->GetChildCount(); ++i) {
        CRV_Control* c = options->GetChild(i);
        if (c->GetControlType() == CT_SLIDER &&
            c->GetBlockWord(CRV_Slider::W_VALUE_VAR) == brightness)
            slider = c;
    }
    ASSERT_TRUE(slider) << "the options have no brightness slider";
    for (int i = 0; i < 3; ++i)
        Frame(); // the knob stands at the stored brightness
    const int32_t before = m_frame->m_nBrightness;
    const plat::Vec3 knob = slider->GetAbsolutePosition();
    const int x = int(knob.x) + *slider->GetWidth() / 2, y = int(knob.y) + *slider->GetHeight() / 2;
    Send(plat::WM_MOUSEMOVE, 0, x, y);
    Frame();
    Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, x, y);
    Frame();
    Frame();
    const plat::Image held = Screen();
    EXPECT_EQ(m_frame->m_nBrightness, before) << "a press alone changes nothing";

    // One frame of dragging to the right.
    Send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, x + 120, y);
    Frame();
    EXPECT_GT(m_frame->m_nBrightness, before) << "the drag moves the value";
    const plat::Image moved = Screen();
    ASSERT_TRUE(g_pDevice);
    plat::GammaRamp ramp;
    g_pDevice->GetGammaRamp(ramp);
    EXPECT_GT(ramp.green[100], 100 * 255) << "the gamma ramp follows in the same frame";
    EXPECT_GT(MeanLevel(moved), MeanLevel(held) * 1.2) << "the picture is no brighter";

    Send(plat::WM_LBUTTONUP, 0, x + 120, y);
    Frame();
}

} // namespace
