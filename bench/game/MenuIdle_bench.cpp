// The main menu left alone, as a player leaves it: the real game on its demo content with the GL
// device under a display (xvfb-run -a -s "-screen 0 1024x768x24" build/bench/game/menu_idle_bench),
// started at the main menu through the program's "L:" argument, in a window of 800 x 600, with
// the real message loop and its frame pacing. Once the menu's first frame is on screen and a
// second has passed, it counts over 10 s the frames drawn and the CPU time of the whole process
// (the GL driver's and the sound worker's threads included). The counters: frames a second (a
// display's refresh at most), CPU cores busy (CPU seconds a second), CPU ms per frame.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Kernel/resource/RV_NameServer.h"
#include "bench/support/BenchSystem.h"
#include "bench/support/WindowedRun.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_GameWindow.h"
#include "game/RV_Program.h"
#include "game/players/RV_Players.h"
#include "platform/settings/SettingsStore.h"

namespace {

constexpr double kSettleS = 1.0;
constexpr double kMeasureS = 10.0;

double ProcessCpuS() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

class IdleApplication final : public CRV_Application {
public:
    explicit IdleApplication(CRV_System& system) : CRV_Application(system) {}

    void Idle() override {
        CRV_GameMainFrame* frame = m_pMainFrame.get();
        CRV_NameServer* names = frame ? frame->GetNameServer() : nullptr;
        if (!frame || !names || frame->CurrentLevelID() != names->GetIDByName("testInterface.lvl")) {
            m_error = "the game did not start at the main menu";
            m_bQuit = 1;
            return;
        }
        CRV_Application::Idle();
        if (frame->m_bLevelShownPending)
            return;
        switch (m_phase) {
        case Phase::Settle:
            if (!m_bSettling) {
                m_bSettling = true;
                m_start = std::chrono::steady_clock::now();
            } else if (Seconds(m_start) >= kSettleS) {
                m_phase = Phase::Measure;
                m_start = std::chrono::steady_clock::now();
                m_fCpu0 = ProcessCpuS();
                m_nFrames = 0;
            }
            return;
        case Phase::Measure:
            ++m_nFrames; // every idle step of the active window is a frame drawn and presented
            if (Seconds(m_start) >= kMeasureS) {
                m_fWallS = Seconds(m_start);
                m_fCpuS = ProcessCpuS() - m_fCpu0;
                m_phase = Phase::Done;
                m_bQuit = 1;
            }
            return;
        case Phase::Done:
            m_bQuit = 1;
            return;
        }
    }

    enum class Phase { Settle, Measure, Done };
    Phase m_phase = Phase::Settle;
    bool m_bSettling = false;
    std::chrono::steady_clock::time_point m_start;
    double m_fCpu0 = 0, m_fCpuS = 0, m_fWallS = 0;
    long m_nFrames = 0;
    std::string m_error;
};

void BM_MainMenuIdle(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    namespace fs = std::filesystem;
    std::string error;
    const fs::path dir = bench::PrepareWindowedRun("velmorin-idle-bench", error);
    if (dir.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    g_szAppName = "velmorin";
    g_aProgramArgs = {"L:testInterface.lvl"};

    for (auto _ : state) {
        IdleApplication* app = nullptr;
        // The loop sleeps as the game's does; the window's activation messages are held back so
        // that another window on the display does not make the menu wait for messages.
        const auto system = std::make_unique<bench::BenchSystem>(CreateSdlSystem(), true);
        const bool ran = RunGame(*system, [&](CRV_System& s) {
            auto a = std::make_unique<IdleApplication>(s);
            app = a.get();
            return a;
        });
        CloseSessionLog();
        if (!ran || !app) {
            state.SkipWithError(("the game ended with an engine exception; see " +
                                 (dir / kLogName).string())
                                    .c_str());
            return;
        }
        if (!app->m_error.empty() || app->m_phase != IdleApplication::Phase::Done) {
            state.SkipWithError(app->m_error.empty() ? "the game left its loop early"
                                                     : app->m_error.c_str());
            return;
        }
        state.SetIterationTime(app->m_fWallS);
        state.counters["frames_per_s"] = double(app->m_nFrames) / app->m_fWallS;
        state.counters["cpu_cores"] = app->m_fCpuS / app->m_fWallS;
        state.counters["cpu_ms_per_frame"] =
            app->m_nFrames ? 1000.0 * app->m_fCpuS / double(app->m_nFrames) : 0.0;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_MainMenuIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
