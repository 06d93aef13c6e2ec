// The interface automats in the real main frame on a small pack with the null backends: the level
// header's limit and target reach the bars, the clock loses a level and the defeat starts it again,
// the score wins it, and the points popups' forms are the frame's overlays until the level goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Kernel/core/RV_Log.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_Labels.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "content/ContentBuilder.h"
#include "content/FormWriters.h"
#include "content/LevelWriter.h"
#include "content/SceneWriters.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_Program.h"
#include "platform/audio/Audio.h"
#include "platform/render/null/NullRenderDevice.h"
#include "tests/game/support/GameFrameFixture.h"
#include "tests/game/support/StartupPack.h"
#include "tests/game/support/TestSupport.h"

namespace {

// The start-up pack with the interface: the four automats, a score bar and a clock bar, the
// popup and its form, and a level that places the two bars.
struct InterfacePack : MiniPack {
    ResourceID level = RV_NONE_ID, popup = RV_NONE_ID;
    InterfacePack(int32_t scoreTarget, int32_t timeLimit) {
        const ResourceID nation = c.AddEntry(nations, "InterfaceNation");
        const ResourceID names[4] = {c.AddEntry(automats, "LoadingAutomat"),
                                     c.AddEntry(automats, "ProgressBarAutomat"),
                                     c.AddEntry(automats, "TimeAutomat"),
                                     c.AddEntry(automats, "CombaScoreAutomat")};
        auto describe = [&](const char* name, ResourceID automat, float width) {
            CRV_GameObjectDesc d;
            d.m_Header.nAutomatID = automat;
            d.m_Header.nNationID = nation;
            d.m_Header.nDrawMode = 3;
            d.m_Header.vSize[0] = width;
            d.m_Header.vSize[1] = 0.2f;
            d.m_Header.vSize[2] = 1;
            return content::AddDescription(c, objects, name, d);
        };
        const ResourceID score = describe("ProgressBar.god", names[1], 3);
        const ResourceID clock = describe("TimeBar.god", names[2], 3);
        popup = describe("Popup.god", names[3], 1);
        const int forms = c.AddGroup("Forms", NT_FORM, "\\Forms\\");
        CRV_Form f(nullptr, nullptr, nullptr);
        for (int i = 0; i < 2; ++i) {
            auto label = std::make_unique<CRV_StringLabel>(&f, nullptr, nullptr);
            *label->GetWidth() = 100;
            *label->GetHeight() = 40;
            f.AddChild(std::move(label));
        }
        content::AddForm(c, forms, "CombaScore.frm", f);
        CRV_Form loading(nullptr, nullptr, nullptr);
        content::AddForm(c, forms, "Loading.frm", loading);
        content::LevelSpec spec;
        spec.header.scoreTarget = scoreTarget;
        spec.header.timeLimit = timeLimit;
        spec.sections[0] = {content::LevelObjectSpec(score, 0, 178),
                            content::LevelObjectSpec(clock, 0, 226)};
        level = content::AddLevel(c, levels, "s_Bars.lvl", spec);
    }
};

class InterfaceFrame : public GameFrameFixture {
protected:
    // Starts the game on the pack and enters its level, past the start form.
    void Enter(const InterfacePack& pack) {
        WritePack(content::BuildPack(pack.c));
        m_frame->Init();
        m_frame->Start();
        m_frame->LoadLevel(pack.level, false);
        m_frame->m_bLevelStartPending = 0;
        g_bPaused = 0;
        g_fEndSequenceMs = 0;
    }
};

TEST_F(InterfaceFrame, TheClockLosesTheLevelAtItsLimitAndTheLevelStartsAgain) {
    InterfacePack pack(1000, 2);
    Enter(pack);
    int ms = 0;
    while (!m_frame->m_bLevelLost && ms < 5000) {
        m_frame->Update(1, 50);
        ms += 50;
    }
    // Birth takes the first frame; the clock then passes 2000 ms on the 42nd.
    EXPECT_EQ(ms, 50 * 42);
    EXPECT_EQ(m_frame->m_nLevelTimeMs, 2000);
    EXPECT_EQ(m_frame->m_bLevelWon, 0);
    // No balls to petrify: the next 250-ms tick starts the level again, clock and all.
    for (int i = 0; i < 6; ++i)
        m_frame->Update(1, 50);
    EXPECT_EQ(m_frame->m_bLevelLost, 0);
    EXPECT_EQ(m_frame->CurrentLevelID(), pack.level);
    EXPECT_LT(m_frame->m_nLevelTimeMs, 200);
}

TEST_F(InterfaceFrame, ReachingTheTargetStopsTheClockAndTheFullBarWins) {
    InterfacePack pack(100, 60);
    Enter(pack);
    m_frame->Update(1, 50); // the bars are born
    m_frame->m_nLevelScore = 120;
    m_frame->Update(1, 50);
    EXPECT_EQ(m_frame->m_bTargetReached, 1);
    // The score bar comes first in the list: the clock stood still from that same frame.
    const int32_t clock = m_frame->m_nLevelTimeMs;
    EXPECT_EQ(clock, 0);
    // The bar climbs its 3 units at 0.001 per ms: the level is won after about 3 s.
    int ms = 50;
    while (!m_frame->m_bLevelWon && ms < 10000) {
        m_frame->Update(1, 50);
        ms += 50;
    }
    EXPECT_GE(ms, 2950);
    EXPECT_LE(ms, 3050);
    EXPECT_EQ(m_frame->m_nLevelTimeMs, clock);
    EXPECT_EQ(m_frame->m_bLevelLost, 0);
}

TEST_F(InterfaceFrame, APopupIsDrawnOverTheLevelUntilItFadesOrTheLevelGoes) {
    InterfacePack pack(1000, 60);
    Enter(pack);
    CRV_GameObjectServer* objects = m_frame->GetGameObjectServer();
    auto pop = [&] {
        CRV_GameObject* o = objects->CreateObject(pack.popup, nullptr, nullptr);
        EXPECT_NE(o, nullptr);
        o->m_nPopupPoints = 25;
        o->m_nPopupMultiplier = 2;
        return o;
    };
    CRV_GameObject* first = pop();
    m_frame->Update(1, 50);
    ASSERT_EQ(m_frame->m_pOverlays->GetCount(), 1);
    auto* form = static_cast<CRV_Form*>(first->m_pPopupForm);
    EXPECT_EQ(m_frame->m_pOverlays->GetAt(0), form);
    EXPECT_STREQ(static_cast<CRV_StringLabel*>(form->GetChild(1))->m_pStringVar, "25x2");
    // Faded after 2.55 s.
    for (int i = 0; i < 52; ++i)
        m_frame->Update(1, 50);
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(m_frame->m_pOverlays->GetCount(), 0);
    // One in flight when the level starts again: its form goes with it.
    pop();
    m_frame->Update(1, 50);
    ASSERT_EQ(m_frame->m_pOverlays->GetCount(), 1);
    m_frame->LoadLevel(pack.level, false);
    EXPECT_EQ(m_frame->m_pOverlays->GetCount(), 0);
    m_frame->m_bLevelStartPending = 0;
    g_bPaused = 0;
    m_frame->Update(1, 50);
}

// The log notes when the player first sees a level: after its first presented frame, once per
// level build, never for a frame the lost device did not show.
TEST_F(InterfaceFrame, TheLogNotesEachLevelsFirstPresentedFrame) {
    InterfacePack pack(1000, 60);
    ASSERT_EQ(m_frame->CreateDevice(), 0);
    auto* device = dynamic_cast<plat::NullRenderDevice*>(m_frame->m_pDevice);
    ASSERT_NE(device, nullptr);
    Enter(pack);
    auto shown = [&] {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find("INFO: Shown Level:s_Bars.lvl\n"); at != std::string::npos;
             at = log.find("INFO: Shown Level:s_Bars.lvl\n", at + 1))
            ++n;
        return n;
    };
    device->windowUnavailable = true;
    m_frame->Update(1, 20);
    EXPECT_EQ(shown(), 0u) << "the lost device showed nothing";
    device->windowUnavailable = false;
    m_frame->Update(1, 20);
    EXPECT_EQ(shown(), 1u);
    const size_t buildAt = Log().rfind("INFO: Build Level:s_Bars.lvl");
    EXPECT_LT(buildAt, Log().rfind("INFO: Shown Level:s_Bars.lvl"));
    m_frame->Update(1, 20);
    EXPECT_EQ(shown(), 1u);
    m_frame->LoadLevel(pack.level, false);
    EXPECT_EQ(shown(), 1u);
    m_frame->Update(1, 20);
    EXPECT_EQ(shown(), 2u);
    m_app->Shutdown(); // the device goes after the frame that draws with it
}

} // namespace
