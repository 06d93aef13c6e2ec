// Start-up time of the real game on its demo content: from the exec of the program to the moment
// the main menu is on screen, which the session log notes right after the menu level's first
// frame has been presented ("INFO: Shown Level:testInterface.lvl"). The game starts at the main
// menu ("L:testInterface.lvl"), so the logo's wait is not counted. The log is polled, and the
// moment each of the phases' log lines first appears gives the phase table: the log opened, the
// drawing device being made (the window exists), the menu level loaded and built, its first frame
// presented. Beside the wall time each phase has the CPU time the game's threads spent in it (read
// from /proc), which the load of a busy machine distorts far less.
// Runs under a display (xvfb-run -a -s "-screen 0 1024x768x24" build/bench/startup/startup_bench).
// By default the game starts with its default settings (full screen); --windowed stores the
// setting that chooses the window first. On a display without a window manager the full-screen
// start waits out the size a window manager would give the window, so the two differ there.
//
//     startup_bench [RUNS] [--windowed]   prints every run, the median and the median of each
//                                         phase in ms; exit 1 when a run fails
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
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

// The log lines that end the phases, in the order they are written; the last is the menu on
// screen.
struct Phase {
    const char* name;
    const char* line;
};
constexpr Phase kPhases[] = {
    {"exec to log", "BEGIN DEMO SESSION"},
    {"to the device", "INFO: Create "},
    {"to the menu level loaded", "INFO: loaded Level:testInterface.lvl"},
    {"to the menu level built", "INFO: Build Level:testInterface.lvl"},
    {"to its first frame presented", "INFO: Shown Level:testInterface.lvl"},
};
constexpr size_t kPhaseCount = std::size(kPhases);
constexpr auto kPoll = std::chrono::microseconds(250);
constexpr auto kGiveUp = std::chrono::seconds(20);
constexpr int kDefaultRuns = 7;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// CPU time of all the threads of process `pid` so far, in ms (0 when it cannot be read).
double ProcessCpuMs(pid_t pid) {
    double ns = 0;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        double onCpu = 0;
        if (in >> onCpu)
            ns += onCpu;
    }
    return ns / 1e6;
}

// One start: ms from exec to each phase's line, and the game's CPU ms by then; false when the
// game never showed the menu.
using Times = std::array<double, kPhaseCount>;
bool OneRun(const std::filesystem::path& dataDir, bool windowed, Times& at, Times& cpu) {
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    if (windowed) {
        plat::SettingsStore settings((dataDir / "config/velmorin/registry.ini").string());
        if (!settings.SetValue(kRV_SettingsKey, "FullScreen", plat::SettingsStore::Kind::Binary,
                               std::string("\x01\0\0\0", 4)))
            return false;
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
        return false;
    at.fill(-1);
    cpu.fill(-1);
    size_t next = 0; // the first phase whose line has not been seen
    while (next < kPhaseCount && std::chrono::steady_clock::now() - start < kGiveUp) {
        const std::string text = ReadAll(log);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // Lines that came together in one poll share its time.
        const size_t seen = next;
        while (next < kPhaseCount && text.find(kPhases[next].line) != std::string::npos)
            at[next++] = ms;
        if (next != seen) {
            const double used = ProcessCpuMs(pid);
            for (size_t p = seen; p < next; ++p)
                cpu[p] = used;
        }
        if (next == kPhaseCount)
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false; // it ended before the menu was shown
        std::this_thread::sleep_for(kPoll);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return next == kPhaseCount;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::vector<double> cpuTimes;
    std::vector<std::vector<double>> phases(kPhaseCount), cpuPhases(kPhaseCount);
    for (int i = 0; i < runs; ++i) {
        Times at, cpu;
        if (!OneRun(dataDir, windowed, at, cpu)) {
            std::fprintf(stderr, "startup_bench: run %d never showed the main menu\n", i + 1);
            std::filesystem::remove_all(dataDir);
            return 1;
        }
        const double ms = at[kPhaseCount - 1];
        std::printf("run %d: %.1f ms (CPU %.1f ms)\n", i + 1, ms, cpu[kPhaseCount - 1]);
        times.push_back(ms);
        cpuTimes.push_back(cpu[kPhaseCount - 1]);
        for (size_t p = 0; p < kPhaseCount; ++p) {
            phases[p].push_back(at[p] - (p ? at[p - 1] : 0.0));
            cpuPhases[p].push_back(cpu[p] - (p ? cpu[p - 1] : 0.0));
        }
    }
    std::filesystem::remove_all(dataDir);
    std::sort(times.begin(), times.end());
    std::printf("start-up to the main menu on screen (%s): median %.1f ms over %d runs (best "
                "%.1f, worst %.1f)\n",
                windowed ? "windowed" : "default settings", times[times.size() / 2], runs,
                times.front(), times.back());
    std::printf("CPU time to the main menu on screen: median %.1f ms\n", Median(cpuTimes));
    std::printf("phases (median of each, ms):        wall     CPU\n");
    for (size_t p = 0; p < kPhaseCount; ++p)
        std::printf("  %-30s %7.1f %7.1f\n", kPhases[p].name, Median(phases[p]),
                    Median(cpuPhases[p]));
    return 0;
}
