// A whole frame of the real game at its busiest, on the demo content with the GL device under a
// display (xvfb-run -a -s "-screen 0 1024x768x24" build/bench/game/game_frame_bench).
//
// The game starts the way the program starts it: RunGame (the session log, the application) and
// the application's own Init (settings in a window of 800 x 600, the window, the GL device,
// input, the frame's servers), at the last Strategy level through the program's "L:" argument,
// with the real SDL system and the message loop of CRV_Application::Run. Only the application's
// idle step is the benchmark's: instead of the frame timer's tick on the wall clock it calls the
// frame timer's own update with a fixed step of 20 ms, so that every run plays the same frames.
// The window's activation messages are held back, so that a window appearing on the display
// neither pauses the level nor leaves the loop waiting for messages.
// The engine's random numbers get a fixed seed for the same reason.
//
// The level (s_Level60: eight colours, three launchers, five stones, the falling flower, the
// score bar and the clock) is started by the Enter key on its start form, then played untouched
// until the balls on the field come within two of the launchers' live limit (or 60 s of game time
// have passed). Then each timed iteration is one frame: the frame update (the play clocks, physics,
// every object's automat, drawing, present, the combo rule, the forms). The main counter is the
// calling thread's CPU time per frame (the GL driver's and the sound worker's threads are not
// counted, the message loop between frames neither); wall time, the live balls and the GL draw
// calls per frame stand beside it (with Mesa's software rasterizer under Xvfb the wall time is
// mostly the wait for the rasterizer's threads). The level's clock runs 160 s and no chain the
// balls make alone comes near its score target, so it does not end within the settling and the
// timed frames; should it end all the same, the level is loaded again, started and filled again
// with the timing paused, and `level_restarts` counts it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Kernel/core/RV_Timer.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "bench/support/BenchSystem.h"
#include "bench/support/WindowedRun.h"
#include "bench/support/FrameTiming.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_GameWindow.h"
#include "game/RV_Program.h"
#include "game/players/RV_Players.h"
#include "platform/base/Random.h"
#include "platform/render/gl/GlRenderDevice.h"
#include "platform/settings/SettingsStore.h"
#include "platform/window/Messages.h"

namespace {

constexpr const char* kLevel = "s_Level60.lvl";
constexpr float kFrameMs = 20;            // 50 frames a second
constexpr int kStartFormFrames = 25;      // the start form is up before the key comes
constexpr int kMaxSettleFrames = 60 * 50; // a minute of game time at most
constexpr int kTimedFrames = 750;         // 15 s of game time
constexpr int kBelowLimit = 2;            // "at its busiest": this close to the live limit
constexpr uint32_t kVkReturn = 0x0D;
constexpr double kGoalMs = 2.0;

class BenchApplication final : public CRV_Application {
public:
    BenchApplication(CRV_System& system, benchmark::State& state)
        : CRV_Application(system), m_state(state) {}

    // One frame per idle step, as the program's loop makes them.
    void Idle() override {
        if (m_phase == Phase::Done) {
            m_bQuit = 1;
            return;
        }
        CRV_GameMainFrame* frame = m_pMainFrame.get();
        if (!frame || !frame->m_pFrameTimer || !frame->m_pLevel) {
            Fail("the game has no frame, frame timer or level after its start-up");
            return;
        }
        switch (m_phase) {
        case Phase::Start:
            if (!StartLevel(*frame))
                return;
            m_phase = Phase::Fill;
            m_nSettle = 0;
            return;
        case Phase::Fill:
            if (Ended(*frame)) {
                Restart(*frame);
                return;
            }
            if (LiveBalls(*frame) < m_nLiveLimit - kBelowLimit && m_nSettle < kMaxSettleFrames) {
                Step(*frame);
                ++m_nSettle;
                ++m_nSettleFrames;
                return;
            }
            m_fLevelSecondsAtTiming = frame->m_fLevelTime;
            m_phase = Phase::Timed;
            if (m_bPaused) {
                m_state.ResumeTiming();
                m_bPaused = false;
            }
            if (auto* gl = dynamic_cast<plat::GlRenderDevice*>(frame->m_pDevice))
                m_nDrawsBefore = gl->DrawCallCount();
            return;
        case Phase::Timed:
            if (!m_state.KeepRunning()) {
                Report(*frame);
                m_phase = Phase::Done;
                m_bQuit = 1;
                return;
            }
            TimedFrame(*frame);
            if (Ended(*frame)) {
                m_state.PauseTiming();
                m_bPaused = true;
                Restart(*frame);
            }
            return;
        case Phase::Done:
            return;
        }
    }

    bool Failed() const { return m_bFailed; }
    bool Finished() const { return m_phase == Phase::Done; }

private:
    enum class Phase { Start, Fill, Timed, Done };

    void Fail(const std::string& why) {
        m_state.SkipWithError(why.c_str());
        m_bFailed = true;
        m_phase = Phase::Done;
        m_bQuit = 1;
    }

    // The frame timer's own update, with the fixed step.
    void Step(CRV_GameMainFrame& frame) { frame.m_pFrameTimer->m_pfnUpdate(1, kFrameMs); }

    void TimedFrame(CRV_GameMainFrame& frame) {
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = bench::ThreadCpuMs();
        Step(frame);
        m_fCpuMs += bench::ThreadCpuMs() - cpu0;
        m_fWallMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0)
                .count();
        const int balls = LiveBalls(frame);
        m_fBalls += balls;
        m_nMinBalls = std::min(m_nMinBalls, balls);
        ++m_nFrames;
    }

    static bool Ended(const CRV_GameMainFrame& frame) {
        return frame.m_bLevelWon || frame.m_bLevelLost;
    }

    // The balls the launchers count against their limit.
    static int LiveBalls(CRV_GameMainFrame& frame) {
        const CRV_ObjectList* balls = frame.GetObjectList(frame.m_nBallNation);
        return balls ? balls->m_nActiveCount : 0;
    }

    // The level's start form is dismissed with its Enter key, as a player does; the live limit
    // is read from the level's launchers.
    bool StartLevel(CRV_GameMainFrame& frame) {
        CRV_NameServer* names = frame.GetNameServer();
        if (!names || frame.CurrentLevelID() != names->GetIDByName(kLevel)) {
            Fail(std::string("the game did not start at ") + kLevel);
            return false;
        }
        for (int i = 0; i < kStartFormFrames; ++i)
            Step(frame);
        frame.WndProc(plat::WinMessage{plat::WM_KEYDOWN, kVkReturn, 1, 0});
        Step(frame);
        frame.WndProc(
            plat::WinMessage{plat::WM_KEYUP, kVkReturn, static_cast<intptr_t>(0xC0000001u), 0});
        Step(frame);
        if (frame.m_bLevelStartPending) {
            Fail("the Enter key did not start the level");
            return false;
        }
        const ResourceID spawner = names->GetIDByName("Spawner.god");
        m_nLiveLimit = 0;
        for (int32_t l = 0; l < frame.GetObjectListCount(); ++l) {
            const CRV_ObjectList* list = frame.GetObjectList(l);
            for (size_t i = 0; list && i < list->GetCount(); ++i) {
                const CRV_GameObject* o = list->GetAt(i);
                if (o && ResourceID(o->GetBlockWord(CRV_GameObject::W_DESC_ID)) == spawner)
                    m_nLiveLimit =
                        std::max(m_nLiveLimit, o->GetBlockInt(CRV_GameObject::W_LIVE_LIMIT));
            }
        }
        if (m_nLiveLimit <= 0) {
            Fail("the level has no launcher with a live limit");
            return false;
        }
        return true;
    }

    // A won or lost level is loaded again (as a lost one restarts), started and filled again.
    void Restart(CRV_GameMainFrame& frame) {
        ++m_nRestarts;
        frame.LoadLevel(frame.CurrentLevelID(), false);
        m_phase = Phase::Start;
    }

    void Report(CRV_GameMainFrame& frame) {
        const double n = m_nFrames ? double(m_nFrames) : 1;
        const double cpu = m_fCpuMs / n;
        m_state.counters["cpu_ms_per_frame"] = cpu;
        m_state.counters["wall_ms_per_frame"] = m_fWallMs / n;
        m_state.counters["of_2ms_goal"] = cpu / kGoalMs;
        m_state.counters["live_balls"] = m_fBalls / n;
        m_state.counters["live_balls_min"] = m_nMinBalls;
        m_state.counters["live_limit"] = m_nLiveLimit;
        m_state.counters["settle_frames"] = m_nSettleFrames;
        m_state.counters["level_s_at_timing"] = m_fLevelSecondsAtTiming;
        m_state.counters["level_restarts"] = m_nRestarts;
        if (auto* gl = dynamic_cast<plat::GlRenderDevice*>(frame.m_pDevice))
            m_state.counters["gl_draws_per_frame"] =
                double(gl->DrawCallCount() - m_nDrawsBefore) / n;
    }

    benchmark::State& m_state;
    Phase m_phase = Phase::Start;
    bool m_bFailed = false, m_bPaused = false;
    int m_nSettle = 0, m_nSettleFrames = 0, m_nRestarts = 0, m_nFrames = 0;
    int32_t m_nLiveLimit = 0;
    int m_nMinBalls = 1 << 30;
    double m_fCpuMs = 0, m_fWallMs = 0, m_fBalls = 0;
    float m_fLevelSecondsAtTiming = 0;
    uint64_t m_nDrawsBefore = 0;
};

void BM_StrategyLevelFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    namespace fs = std::filesystem;
    std::string error;
    const fs::path dir = bench::PrepareWindowedRun("velmorin-frame-bench", error);
    if (dir.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // As the program's entry sets them (the pack is linked beside this program, as it lies beside
    // the game); the level comes from the "L:" argument.
    g_szAppName = "velmorin";
    g_aProgramArgs = {std::string("L:") + kLevel};
    plat::EngineRandom().Seed(1);

    BenchApplication* app = nullptr;
    // Another window on the display does not pause the level or stop the loop; the loop's
    // pacing sleeps are not part of a frame's cost.
    const auto system = std::make_unique<bench::BenchSystem>(CreateSdlSystem(), false);
    const bool ran = RunGame(*system, [&](CRV_System& s) {
        auto a = std::make_unique<BenchApplication>(s, state);
        app = a.get();
        return a;
    });
    CloseSessionLog();
    const bool finished = ran && app && app->Finished();
    if (!ran && app && !app->Failed())
        state.SkipWithError(
            ("the game ended with an engine exception; see " + (dir / kLogName).string()).c_str());
    else if (ran && !finished && app && !app->Failed())
        state.SkipWithError("the game left its loop before the timed frames");
    // A failed run keeps its session log.
    if (finished)
        fs::remove_all(dir);
}
BENCHMARK(BM_StrategyLevelFrame)->Iterations(kTimedFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
