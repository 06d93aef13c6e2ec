#pragma once
// The whole game frame as the program makes it, for the tests that run it: an application over
// a system (the fake one, or the real window and device in the display tests), its frame's
// window, no sound device, the program folder a temporary folder the test fills (WritePack) and
// the session log there. Init and Start are the test's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Kernel/core/RV_Log.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_Program.h"
#include "platform/audio/Audio.h"
#include "platform/window/Messages.h"
#include "tests/game/support/FakeSystem.h"
#include "tests/game/support/TestSupport.h"

// Over the system `System`: the fake one here, the real window and device in the display tests.
template <class System>
class FrameFixtureOver : public ::testing::Test {
protected:
    void SetUp() override {
        g_bPaused = 0;
        m_oldFactory = plat::SetAudioDeviceFactory([](const plat::AudioFormat&) { return nullptr; });
        g_szBaseFolder = m_dir.Path();
        m_log.Open();
        m_app = std::make_unique<CRV_Application>(m_system);
        m_app->m_pMainFrame = std::make_unique<CRV_GameMainFrame_Child>(m_app.get());
        m_frame = static_cast<CRV_GameMainFrame_Child*>(m_app->m_pMainFrame.get());
        ASSERT_TRUE(m_frame->CreateMainWindow("velmorin", true, 0, 0, plat::kPictureWidth,
                                              plat::kPictureHeight));
    }
    void TearDown() override {
        m_app.reset();
        plat::SetAudioDeviceFactory(m_oldFactory);
        g_szBaseFolder.clear();
    }
    // The pack the frame's Init reads from the program folder.
    void WritePack(const std::string& bytes) {
        std::filesystem::create_directories(m_dir / "RESOURCE");
        std::ofstream(m_dir / "RESOURCE/Resource.tdf", std::ios::binary) << bytes;
    }
    std::string Log() const { return ReadFile(m_dir / "Exception.log"); }

    TempDir m_dir;
    CRV_Log m_log{m_dir / "Exception.log", std::nullopt};
    System m_system;
    plat::AudioDeviceFactory m_oldFactory;
    std::unique_ptr<CRV_Application> m_app;
    CRV_GameMainFrame_Child* m_frame = nullptr;
};

using GameFrameFixture = FrameFixtureOver<FakeSystem>;
