// The main loop's pacing, on a simulated clock: a loop that begins a frame, works for a while
// (drawing and presenting), then sleeps what the pacer says (and a little more, as sleeps do).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "game/RV_FramePacer.h"

namespace {

struct PacedRun {
    int frames = 0;
    std::vector<uint32_t> sleeps;
};

// Frames for `durationMs` from `startClock`; frame i takes work(i) ms, sleeps overshoot by
// `overshootMs`.
PacedRun Simulate(CRV_FramePacer& pacer, uint32_t startClock, uint32_t durationMs,
             const std::function<uint32_t(int)>& work, uint32_t overshootMs = 0) {
    PacedRun run;
    uint32_t now = startClock;
    while (uint32_t(now - startClock) < durationMs) {
        pacer.BeginFrame(now);
        now += work(run.frames);
        const uint32_t sleep = pacer.EndFrame(now);
        run.sleeps.push_back(sleep);
        if (sleep)
            now += sleep + overshootMs;
        ++run.frames;
    }
    return run;
}

} // namespace

TEST(FramePacer, RateTable) {
    struct Case {
        const char* what;
        uint32_t refreshHz;
        uint32_t startClock;
        uint32_t overshootMs;
        std::function<uint32_t(int)> work;
        int minFrames, maxFrames; // in one second
        bool sleeps;              // whether the loop sleeps at all
    } cases[] = {
        {"quick frames without a retrace wait are held to 60 a second", 60, 1000, 0,
         [](int) { return 2u; }, 59, 61, true},
        {"an unknown rate is 60 Hz", 0, 1000, 0, [](int) { return 1u; }, 59, 61, true},
        {"a sleep that overshoots is made up on the next frame", 60, 1000, 1,
         [](int) { return 3u; }, 58, 61, true},
        {"a 144 Hz display gets 144 frames", 144, 1000, 0, [](int) { return 1u; }, 142, 145,
         true},
        {"a present that waits for the retrace gets no sleep", 60, 1000, 0,
         [](int i) { return i % 3 == 2 ? 16u : 17u; }, 59, 61, false},
        {"slow frames run as fast as they can", 60, 1000, 0, [](int) { return 30u; }, 33, 34,
         false},
        {"the clock's wrap changes nothing", 60, 0xFFFFFE00u, 0, [](int) { return 2u; }, 59, 61,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRV_FramePacer pacer(c.refreshHz);
        const PacedRun run = Simulate(pacer, c.startClock, 1000, c.work, c.overshootMs);
        EXPECT_GE(run.frames, c.minFrames);
        EXPECT_LE(run.frames, c.maxFrames);
        bool slept = false;
        for (uint32_t s : run.sleeps)
            slept = slept || s > 0;
        EXPECT_EQ(slept, c.sleeps);
    }
}

// After a stall the frames go on at the display's rate: the missed ones are not made up in a burst.
TEST(FramePacer, StallStartsANewGrid) {
    CRV_FramePacer pacer(60);
    uint32_t now = 5000;
    for (int i = 0; i < 10; ++i) {
        pacer.BeginFrame(now);
        now += 2;
        now += pacer.EndFrame(now);
    }
    pacer.BeginFrame(now);
    now += 500; // a stall: a level load, a dragged window
    EXPECT_EQ(pacer.EndFrame(now), 0u);
    pacer.BeginFrame(now);
    now += 2;
    const uint32_t sleep = pacer.EndFrame(now);
    EXPECT_GE(sleep, 14u);
    EXPECT_LE(sleep, 15u);
}

// The inactive window's pace: at most a few steps a second however many messages arrive.
TEST(FramePacer, SlowRateLimitsSteps) {
    CRV_FramePacer pacer(8);
    const PacedRun run = Simulate(pacer, 0, 1000, [](int) { return 1u; });
    EXPECT_LE(run.frames, 8);
    EXPECT_GE(run.frames, 7);
}
