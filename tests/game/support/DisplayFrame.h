#pragma once
// The game frame on the real window and GL device with the demo content, for display tests that
// drive it frame by frame: window messages and the cursor are scripted by the test, so the
// pointer is where the test puts it, and the picture is read back from the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Kernel/core/RV_Log.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/resource/RV_NameServer.h"
#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_Program.h"
#include "platform/audio/Audio.h"
#include "platform/render/Image.h"
#include "platform/render/gl/GlRenderDevice.h"
#include "platform/window/Keys.h"
#include "platform/window/Messages.h"
#include "tests/game/support/FakeSystem.h"
#include "tests/game/support/GameFrameFixture.h"
#include "tests/game/support/TestSupport.h"

// The real window and drawing device; messages and the cursor scripted.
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

// The demo content, built once for every display test of the executable.
inline const std::string& DisplayDemoPack() {
    static const std::string pack =
        content::BuildPack(content::LoadDescription(VELMORIN_DEMO_DESCRIPTION).content);
    return pack;
}

// The frame made as the application makes it (the window, then the device, then the frame's
// start) in a window of the picture's size; skipped without a display.
class DisplayFrameFixture : public FrameFixtureOver<DisplaySystem> {
protected:
    static constexpr float kFrameMs = 20;
    static constexpr int kFramesPerSecond = 50;

    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        setenv("VELMORIN_DATA_DIR", m_dir.Path().c_str(), 1);
        FrameFixtureOver::SetUp();
        if (HasFatalFailure())
            return;
        WritePack(DisplayDemoPack());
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
        FrameFixtureOver::TearDown();
        unsetenv("VELMORIN_DATA_DIR");
    }

    void Frame() { m_frame->Update(1, kFrameMs); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    void Send(uint32_t message, uintptr_t wParam, int x, int y) {
        plat::WinMessage m{message, wParam, plat::MakeLParam(x, y), 0};
        m_frame->WndProc(m);
    }
    // The player's hand: the pointer moved (with the button held when it is), a frame each.
    void PointerTo(int x, int y) {
        Send(plat::WM_MOUSEMOVE, m_bHeld ? plat::MK_LBUTTON : 0, x, y);
        m_nX = x;
        m_nY = y;
        Frame();
    }
    void Press() {
        m_bHeld = true;
        Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, m_nX, m_nY);
        Frames(2);
    }
    void Release() {
        m_bHeld = false;
        Send(plat::WM_LBUTTONUP, 0, m_nX, m_nY);
        Frames(2);
    }
    // A key pressed and let go, a frame each.
    void Key(uint32_t vk) {
        m_frame->WndProc(plat::WinMessage{plat::WM_KEYDOWN, vk, 1, 0});
        Frame();
        m_frame->WndProc(
            plat::WinMessage{plat::WM_KEYUP, vk, static_cast<intptr_t>(0xC0000001u), 0});
        Frame();
    }
    plat::Image Screen() {
        plat::Image shown;
        auto* gl = dynamic_cast<plat::GlRenderDevice*>(g_pDevice);
        EXPECT_TRUE(gl && gl->ReadWindow(shown));
        return shown;
    }
    // Keeps the picture beside the test's output (the working folder), to look at after a
    // failure.
    static void KeepPicture(const plat::Image& picture, const std::string& name) {
        std::vector<uint8_t> png;
        if (plat::WritePng(picture, png))
            std::ofstream(name, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    CRV_NameServer& Names() { return *m_frame->GetNameServer(); }
    std::string TopForm() {
        CRV_Form* f = m_frame->GetFormManager()->GetTopForm();
        const char* name = f ? Names().GetName(f->GetFormID()) : nullptr;
        return name ? name : "none";
    }

    int m_nX = 0, m_nY = 0;
    bool m_bHeld = false;
};
