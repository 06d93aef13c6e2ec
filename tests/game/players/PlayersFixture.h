/*
 * Points the data folder's environment variable and the settings store into the temporary folder
 * before the frame is built. The frame starts with nothing loaded, so a test puts its files in
 * place first and then calls the load it needs.
 */
#pragma once
// A game frame without window or servers whose data folder and settings file live in a fresh
// temporary folder for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "game/RV_GameMainFrame.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/TempDir.h"

class PlayersFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("VELMORIN_DATA_DIR"))
            m_savedDataDir = old;
        setenv("VELMORIN_DATA_DIR", (m_dir / "data").c_str(), 1);
        m_pStore = std::make_unique<plat::SettingsStore>(m_dir / "config/registry.ini");
        m_pUseStore = std::make_unique<plat::ScopedService<plat::SettingsStore>>(*m_pStore);
        m_pFrame = std::make_unique<CRV_GameMainFrame_Child>(nullptr);
    }
    void TearDown() override {
        // Teardown runs against the order of SetUp: the frame goes while the store is still
        // registered, and the registration goes before the store it refers to.
        m_pFrame.reset();
        m_pUseStore.reset();
        if (m_savedDataDir)
            setenv("VELMORIN_DATA_DIR", m_savedDataDir->c_str(), 1);
        else
            unsetenv("VELMORIN_DATA_DIR");
    }
    std::string DataFile(const std::string& name) const { return m_dir / ("data/" + name); }

    TempDir m_dir;
    // Empty when the variable was not set, so TearDown unsets it then.
    std::optional<std::string> m_savedDataDir;
    std::unique_ptr<plat::SettingsStore> m_pStore;
    std::unique_ptr<plat::ScopedService<plat::SettingsStore>> m_pUseStore;
    std::unique_ptr<CRV_GameMainFrame_Child> m_pFrame;
};
