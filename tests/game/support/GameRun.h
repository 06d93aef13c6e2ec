#pragma once
// One run of the real program in a test: its folders under a temporary folder of the test's own.
#include <filesystem>
#include <string>

#include "game/players/RV_Players.h"
#include "platform/settings/SettingsStore.h"
#include "tests/game/support/TestSupport.h"

// The environment that puts the run's data, settings and runtime folders under `dir`, without
// dialog boxes (a box would wait for a click no test gives); a prefix for a shell command line.
inline std::string GameRunEnv(const std::filesystem::path& dir) {
    return "VELMORIN_DATA_DIR=" + Quote(dir.string()) + " XDG_CONFIG_HOME=" +
           Quote((dir / "config").string()) + " XDG_RUNTIME_DIR=" + Quote(dir.string()) +
           " VELMORIN_NO_DIALOGS=1 ";
}

// The settings of a player who chose the window (the "FullScreen" value holds the window flag),
// in the run's settings folder, so the picture stands in a window of its own size.
inline bool StoreWindowedSetting(const std::filesystem::path& dir) {
    plat::SettingsStore settings(dir / "config/velmorin/registry.ini");
    return settings.SetValue(kRV_SettingsKey, "FullScreen", plat::SettingsStore::Kind::Binary,
                             std::string("\x01\0\0\0", 4));
}
