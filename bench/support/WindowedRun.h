#pragma once
// The folder a benchmark runs the real game in: its writable files and settings are the run's own
// (a player's are neither read nor changed), and the stored setting chooses the window.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/players/RV_Players.h"
#include "platform/settings/SettingsStore.h"

namespace bench {

// Makes an empty folder named after `tag` and this process, stores the window setting in it and
// points the game's data, settings and lock there. Empty, with `error`, when the setting cannot
// be stored.
inline std::filesystem::path PrepareWindowedRun(const std::string& tag, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / (tag + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        plat::SettingsStore settings((dir / "config/velmorin/registry.ini").string());
        if (!settings.SetValue(kRV_SettingsKey, "FullScreen", plat::SettingsStore::Kind::Binary,
                               std::string("\x01\0\0\0", 4))) {
            error = "cannot store the window setting";
            return {};
        }
    }
    setenv("VELMORIN_DATA_DIR", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("VELMORIN_NO_DIALOGS", "1", 1);
    return dir;
}

} // namespace bench
