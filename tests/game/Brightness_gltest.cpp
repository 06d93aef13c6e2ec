// The options' brightness slider on the real window and GL device with the demo content: the
// frame in which the player drags the slider's knob is the frame whose picture the screen shows
// brighter, as the gamma ramp follows the slider while the options are on top.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/resource/RV_NameServer.h"
#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "platform/render/gl/GlRenderDevice.h"
#include "platform/window/Messages.h"
#include "tests/game/support/GameFrameFixture.h"

namespace {

// The real window and drawing device; messages and the cursor scripted by the test, so the
// pointer is where the test puts it.
class DisplaySystem final : public CRV_System {
public:
    DisplaySystem() : m_real(CreateSdlSystem()), m_cursor(m_log) {}
    std::unique_ptr<CRV_GameWindow> CreateGameWindow(const CRV_WindowParams& params,
                                                     std::string& error) override {
        return m_real->CreateGameWindow(params, error);
    }
    plat::MessagePump& GetPump() override { return m_pump; }
    plat::Cursor& GetCursor() override { return m_cursor; }
    std::unique_ptr<plat::RenderSystem> CreateRenderSystem(CRV_GameWindow& window) override {
        return m_real->CreateRenderSystem(window);
    }

private:
    std::unique_ptr<CRV_System> m_real;
    CallLog m_log;
    FakePump m_pump;
    FakeCursor m_cursor;
};

// The mean of the red, green and blue of every pixel the window shows.
double MeanLevel(const plat::Image& image) {
    double sum = 0;
    for (uint32_t p : image.pixels)
        sum += double((p >> 16) & 0xFF) + double((p >> 8) & 0xFF) + double(p & 0xFF);
    return image.pixels.empty() ? 0 : sum / (3.0 * double(image.pixels.size()));
}

class Brightness : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        g_bPaused = 0;
        m_oldFactory = plat::SetAudioDeviceFactory([](const plat::AudioFormat&) { return nullptr; });
        setenv("VELMORIN_DATA_DIR", m_dir.Path().c_str(), 1);
        g_szBaseFolder = m_dir.Path();
        m_log.Open();
        m_app = std::make_unique<CRV_Application>(m_system);
        m_app->m_pMainFrame = std::make_unique<CRV_GameMainFrame_Child>(m_app.get());
        m_frame = static_cast<CRV_GameMainFrame_Child*>(m_app->m_pMainFrame.get());
        ASSERT_TRUE(m_frame->CreateMainWindow("velmorin", true, 0, 0, plat::kPictureWidth,
                                              plat::kPictureHeight));
        std::filesystem::create_directories(m_dir / "RESOURCE");
        std::ofstream(m_dir / "RESOURCE/Resource.tdf", std::ios::binary)
            << content::BuildPack(content::LoadDescription(VELMORIN_DEMO_DESCRIPTION).content);
        // As the application makes them: the window, then the device, then the frame's start.
        m_frame->m_bWindowed = 1;
        m_frame->CreateDevice();
        m_frame->m_hWnd->Show(); // a hidden window shows nothing to read back
        m_frame->SetupRenderStates();
        m_frame->Init();
        m_frame->Start();
    }
    void TearDown() override {
        if (m_app)
            m_app->Shutdown();
        m_app.reset();
        plat::SetAudioDeviceFactory(m_oldFactory);
        g_szBaseFolder.clear();
        unsetenv("VELMORIN_DATA_DIR");
    }
    void Frame() { m_frame->Update(1, 20); }
    void Send(uint32_t message, uintptr_t wParam, int x, int y) {
        plat::WinMessage m{message, wParam, plat::MakeLParam(x, y), 0};
        m_frame->WndProc(m);
    }
    plat::Image Screen() {
        plat::Image shown;
        auto* gl = dynamic_cast<plat::GlRenderDevice*>(g_pDevice);
        EXPECT_TRUE(gl && gl->ReadWindow(shown));
        return shown;
    }

    TempDir m_dir;
    CRV_Log m_log{m_dir / "Exception.log", std::nullopt};
    DisplaySystem m_system;
    plat::AudioDeviceFactory m_oldFactory;
    std::unique_ptr<CRV_Application> m_app;
    CRV_GameMainFrame_Child* m_frame = nullptr;
};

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
