// The demo played headless from its logo, as a player plays it: window messages for the mouse and
// the keys, frames on a clock the test drives, the null backends, the real demo content. The
// player clicks the buttons where the forms show them, types a name, drags balls into chains and
// puzzle pieces into place, and the test watches the forms and the level's flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/forms/RV_Control.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_Program.h"
#include "game/level/RV_Level.h"
#include "platform/audio/Audio.h"
#include "platform/window/Messages.h"
#include "tests/game/support/FakeSystem.h"
#include "tests/game/support/TestSupport.h"

namespace {

// One frame of a 50-frames-a-second game.
constexpr float kFrameMs = 20;
constexpr int kFramesPerSecond = 50;
constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkEscape = 0x1B;

// The demo content, built once for the tests that play it.
const std::string& DemoPack() {
    static const std::string pack =
        content::BuildPack(content::LoadDescription(VELMORIN_DEMO_DESCRIPTION).content);
    return pack;
}

class PlayDemo : public ::testing::Test {
protected:
    void SetUp() override {
        g_bPaused = 0;
        g_fEndSequenceMs = 0;
        g_bLogoFading = 0;
        setenv("VELMORIN_DATA_DIR", m_dir.Path().c_str(), 1);
        m_oldFactory = plat::SetAudioDeviceFactory([](const plat::AudioFormat&) { return nullptr; });
        g_szBaseFolder = m_dir.Path();
        m_log.Open();
        std::filesystem::create_directories(m_dir / "RESOURCE");
        std::ofstream(m_dir / "RESOURCE/Resource.tdf", std::ios::binary) << DemoPack();
        m_app = std::make_unique<CRV_Application>(m_system);
        m_app->m_pMainFrame = std::make_unique<CRV_GameMainFrame_Child>(m_app.get());
        m_frame = static_cast<CRV_GameMainFrame_Child*>(m_app->m_pMainFrame.get());
        ASSERT_TRUE(m_frame->CreateMainWindow("velmorin", true, 0, 0, plat::kPictureWidth,
                                              plat::kPictureHeight));
        m_frame->Init();
        m_frame->Start();
    }
    void TearDown() override {
        m_app.reset();
        plat::SetAudioDeviceFactory(m_oldFactory);
        g_szBaseFolder.clear();
        unsetenv("VELMORIN_DATA_DIR");
    }

    // --- the clock and the player's hands ---

    void Frames(int n, float ms = kFrameMs) {
        for (int i = 0; i < n; ++i)
            m_frame->Update(1, ms);
    }
    // Runs frames until `done` holds, at most `seconds` of game time; whether it came.
    bool FramesUntil(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < int(seconds * kFramesPerSecond); ++i) {
            if (done())
                return true;
            Frames(1);
        }
        return done();
    }
    void Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        plat::WinMessage m{message, wParam, lParam, 0};
        m_frame->WndProc(m);
    }
    void PointerTo(int x, int y) {
        m_nHeld ? Send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::MakeLParam(x, y))
                : Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(x, y));
        m_nX = x;
        m_nY = y;
        Frames(1);
    }
    void Press() {
        m_nHeld = 1;
        Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(m_nX, m_nY));
        Frames(2);
    }
    void Release() {
        m_nHeld = 0;
        Send(plat::WM_LBUTTONUP, 0, plat::MakeLParam(m_nX, m_nY));
        Frames(2);
    }
    void Click(int x, int y) {
        PointerTo(x, y);
        Press();
        Release();
    }
    // Takes hold at `from`, moves in small steps to `to` and lets go.
    void Drag(float fromX, float fromY, float toX, float toY) {
        PointerTo(int(fromX), int(fromY));
        Press();
        const int steps = std::max(1, int(std::hypot(toX - fromX, toY - fromY) / 8));
        for (int i = 1; i <= steps; ++i)
            PointerTo(int(fromX + (toX - fromX) * float(i) / float(steps)),
                      int(fromY + (toY - fromY) * float(i) / float(steps)));
        Frames(10);
        Release();
    }
    void Key(uint32_t vk) {
        Send(plat::WM_KEYDOWN, vk, 1);
        Frames(1);
        Send(plat::WM_KEYUP, vk, static_cast<intptr_t>(0xC0000001u));
        Frames(1);
    }
    void Type(const std::string& text) {
        for (char c : text) {
            Send(plat::WM_CHAR, static_cast<unsigned char>(c), 1);
            Frames(1);
        }
    }

    // --- what the player sees ---

    CRV_NameServer& Names() { return *m_frame->GetNameServer(); }
    std::string NameOf(ResourceID id) {
        const char* name = Names().GetName(id);
        return name ? name : "none";
    }
    std::string Top() {
        const CRV_Form* f = m_frame->GetFormManager()->GetTopForm();
        return f ? NameOf(const_cast<CRV_Form*>(f)->GetFormID()) : "none";
    }
    std::string Level() { return NameOf(m_frame->CurrentLevelID()); }
    // The commands of `names` that have no handler.
    std::string Missing(std::initializer_list<const char*> names) {
        std::string missing;
        for (const char* n : names)
            if (!m_frame->GetCommandServer()->GetHandler(Names().GetIDByName(n)))
                missing += std::string(missing.empty() ? "" : ", ") + n;
        return missing;
    }
    // Clicks the top form's button that runs `command`, where the form shows it; false when the
    // top form has no such button.
    bool ClickCommand(const char* command) {
        CRV_Form* form = m_frame->GetFormManager()->GetTopForm();
        const ResourceID id = Names().GetIDByName(command);
        if (!form || id == RV_NONE_ID)
            return false;
        for (int i = 0; i < form->GetChildCount(); ++i) {
            CRV_Control* c = form->GetChild(i);
            if (ResourceID(c->GetBlockWord(CRV_Control::W_CLICK_COMMAND)) != id || c->IsHidden() ||
                c->IsDisabled())
                continue;
            const plat::Vec3 at = c->GetAbsolutePosition();
            const int x = int(at.x) + c->GetBlockInt(CRV_Control::W_HIT_RECT) +
                          c->GetBlockInt(CRV_Control::W_HIT_RECT + 2) / 2;
            const int y = int(at.y) + c->GetBlockInt(CRV_Control::W_HIT_RECT + 1) +
                          c->GetBlockInt(CRV_Control::W_HIT_RECT + 3) / 2;
            Click(x, y);
            return true;
        }
        return false;
    }

    // From the logo to the main menu: a click on each of the first two screens.
    void ToTheMainMenu() {
        ASSERT_EQ(Top(), "Logo.frm");
        Frames(5);
        Click(400, 300);
        ASSERT_TRUE(FramesUntil([&] { return Top() == "Loading.frm"; }, 2))
            << "the logo took the click; " << Top() << " is on top";
        EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idLoadingLevel);
        Click(400, 300);
        ASSERT_TRUE(FramesUntil([&] { return m_frame->CurrentLevelID() == m_frame->m_idMainMenuLevel; }, 2))
            << "the loading screen took the click";
    }

    TempDir m_dir;
    CRV_Log m_log{m_dir / "Exception.log", std::nullopt};
    FakeSystem m_system;
    plat::AudioDeviceFactory m_oldFactory;
    std::unique_ptr<CRV_Application> m_app;
    CRV_GameMainFrame_Child* m_frame = nullptr;
    int m_nX = 0, m_nY = 0, m_nHeld = 0;
};

TEST_F(PlayDemo, TwoClicksLeadFromTheLogoToTheMainMenu) {
    ToTheMainMenu();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Level(), "testInterface.lvl");
    // The main menu's own form is at the bottom of whatever it opened for a player.
    EXPECT_NE(m_frame->GetFormManager()->FindForm(Names().GetIDByName("MainScreen.frm")), nullptr);
    // Escape on the main menu asks whether to quit; its "No" keeps the game.
    if (Top() == "MainScreen.frm") {
        Key(kVkEscape);
        EXPECT_EQ(Top(), "QuitForm.frm");
        EXPECT_TRUE(ClickCommand("CloseTopForm"));
        EXPECT_EQ(Top(), "MainScreen.frm");
        EXPECT_FALSE(m_app->m_bQuit);
    }
}

} // namespace
