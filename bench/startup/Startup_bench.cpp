// Start-up time of the real game on its demo content: from the exec of the program to the moment
// its session log says the main menu's level is built (its first frame is drawn right after).
// The game starts at the main menu ("L:testInterface.lvl"), so the logo's wait is not counted.
// Runs under a display (xvfb-run -a -s "-screen 0 1024x768x24" build/bench/startup/startup_bench).
// By default the game starts with its default settings (full screen); --windowed stores the
// setting that chooses the window first. On a display without a window manager the full-screen
// start waits out the size a window manager would give the window, so the two differ there.
//
//     startup_bench [RUNS] [--windowed]   prints every run and the median in ms; exit 1 when a
//                                         run fails
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/players/RV_Players.h"
#include "platform/settings/SettingsStore.h"

extern char** environ;

namespace {

constexpr const char* kMenuBuilt = "INFO: Build Level:testInterface.lvl";
constexpr auto kPoll = std::chrono::microseconds(250);
constexpr auto kGiveUp = std::chrono::seconds(20);
constexpr int kDefaultRuns = 7;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One start: ms from exec to the log line; negative when the game never got there.
double OneRun(const std::filesystem::path& dataDir, bool windowed) {
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    if (windowed) {
        plat::SettingsStore settings((dataDir / "config/velmorin/registry.ini").string());
        if (!settings.SetValue(kRV_SettingsKey, "FullScreen", plat::SettingsStore::Kind::Binary,
                               std::string("\x01\0\0\0", 4)))
            return -1;
    }
    const std::filesystem::path log = dataDir / "Exception.log";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("VELMORIN_DATA_DIR=", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.push_back(v);
    }
    // Settings of its own (the game's defaults, or only the window chosen), so a player's do not
    // change it.
    env.push_back("XDG_CONFIG_HOME=" + (dataDir / "config").string());
    env.push_back("VELMORIN_DATA_DIR=" + dataDir.string());
    env.push_back("XDG_RUNTIME_DIR=" + dataDir.string());
    env.push_back("VELMORIN_NO_DIALOGS=1");
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string game = VELMORIN_GAME, level = "L:testInterface.lvl";
    char* argv[] = {game.data(), level.data(), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, game.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    double ms = -1;
    while (std::chrono::steady_clock::now() - start < kGiveUp) {
        if (ReadAll(log).find(kMenuBuilt) != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return -1; // it ended before the menu
        std::this_thread::sleep_for(kPoll);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup_bench: needs a display (run under xvfb-run)\n");
        return 1;
    }
    int runs = kDefaultRuns;
    bool windowed = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--windowed")
            windowed = true;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    const std::filesystem::path dataDir =
        std::filesystem::temp_directory_path() / ("velmorin-startup-bench-" + std::to_string(getpid()));
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = OneRun(dataDir, windowed);
        if (ms < 0) {
            std::fprintf(stderr, "startup_bench: run %d never reached the main menu\n", i + 1);
            std::filesystem::remove_all(dataDir);
            return 1;
        }
        std::printf("run %d: %.1f ms\n", i + 1, ms);
        times.push_back(ms);
    }
    std::filesystem::remove_all(dataDir);
    std::sort(times.begin(), times.end());
    std::printf("start-up to the main menu (%s): median %.1f ms over %d runs (best %.1f, worst "
                "%.1f)\n",
                windowed ? "windowed" : "default settings", times[times.size() / 2], runs,
                times.front(), times.back());
    return 0;
}
