/*
 * Drives CRV_FrameTimer from a hand-moved clock, so elapsed times are exact and no test sleeps.
 * Recorder logs the timer's update and draw callbacks in order, and the tests compare that log
 * with the expected calls after a run of Start, Advance and Tick.
 */
#include "Kernel/core/RV_Timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The defaulted comparison is exact on ms, which works because the times are small whole numbers
// that a float holds exactly.
struct Call {
    char kind; // 'u' update, 'd' draw
    int32_t argument;
    float ms;
    bool operator==(const Call&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Call.
void PrintTo(const Call& c, std::ostream* os) {
    *os << c.kind << '(' << c.argument << ", " << c.ms << ')';
}

// A frame timer on a manual clock that records its callbacks.
struct Recorder {
    // Declared before timer, which is constructed from it. The callbacks capture this, so a copied
    // Recorder would still log into the first one.
    plat::ManualClock clock;
    CRV_FrameTimer timer;
    std::vector<Call> calls;

    explicit Recorder(uint32_t start = 1000) : clock(start), timer(clock) {
        timer.m_pfnUpdate = [this](int32_t a, float ms) { calls.push_back({'u', a, ms}); };
        timer.m_pfnDraw = [this](float ms) { calls.push_back({'d', 0, ms}); };
    }
};

// An update gets at most 100 ms, and a draw follows only when 20 ms or less have passed. In the
// last case 0xFFFFFFF0 + 26 wraps to 0x0000000A, and unsigned subtraction still yields 26.
TEST(FrameTimer, ElapsedTimeIsCappedAndOnlyQuickFramesDraw) {
    struct Case {
        uint32_t start, gap;
        float updateMs;
        bool draw;
    } cases[] = {
        {1000, 250, 100.0f, false}, {1000, 20, 20.0f, true},         {1000, 21, 21.0f, false},
        {1000, 0, 0.0f, true},      {0xFFFFFFF0u, 26, 26.0f, false}, // clock wraps to 0x0000000A
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " gap " << c.gap);
        Recorder r(c.start);
        r.timer.Start();
        r.clock.Advance(c.gap);
        r.timer.Tick(7);
        std::vector<Call> expected = {{'u', 7, c.updateMs}};
        if (c.draw)
            expected.push_back({'d', 0, c.updateMs});
        EXPECT_EQ(r.calls, expected);
    }
}

TEST(FrameTimer, EachTickMeasuresFromThePreviousOne) {
    Recorder r;
    r.timer.Start();
    r.clock.Advance(500); // the first tick is capped...
    r.timer.Tick(1);
    r.clock.Advance(15); // ...and the next measures from it, not from the start
    r.timer.Tick(1);
    // The 400 ms above the cap are dropped, not carried into the second tick.
    EXPECT_EQ(r.calls, (std::vector<Call>{{'u', 1, 100.0f}, {'u', 1, 15.0f}, {'d', 0, 15.0f}}));
}

TEST(FrameTimer, PauseSendsOneSyntheticUpdateAndResumeSkipsThePausedTime) {
    Recorder r;
    r.timer.Start();
    r.clock.Advance(5);
    r.timer.Pause();
    r.timer.Pause(); // a second pause changes nothing
    // The pause's update has fixed values, argument 1 and 10 ms, although only 5 ms had passed.
    EXPECT_EQ(r.calls, (std::vector<Call>{{'u', 1, 10.0f}}));

    r.calls.clear();
    r.clock.Advance(5000);
    r.timer.Tick(0); // paused: nothing
    EXPECT_TRUE(r.calls.empty());
    // A paused timer still counts as running.
    EXPECT_TRUE(r.timer.IsRunning());

    r.timer.Resume();
    r.clock.Advance(12);
    r.timer.Tick(0);
    EXPECT_EQ(r.calls, (std::vector<Call>{{'u', 0, 12.0f}, {'d', 0, 12.0f}}));
}

TEST(FrameTimer, AnUpdateThatPausesSuppressesTheDraw) {
    Recorder r;
    r.timer.m_pfnUpdate = [&](int32_t a, float ms) {
        r.calls.push_back({'u', a, ms});
        if (a == 0) // the pause's own update comes with 1
            r.timer.Pause();
    };
    r.timer.Start();
    r.clock.Advance(10);
    // 10 ms is short enough for a draw, so its absence comes from the pause alone.
    r.timer.Tick(0);
    // The tick's update, then the pause's own synthetic update; no draw.
    EXPECT_EQ(r.calls, (std::vector<Call>{{'u', 0, 10.0f}, {'u', 1, 10.0f}}));
    EXPECT_TRUE(r.timer.IsPaused());
}

TEST(FrameTimer, StoppedOrNeverStartedTimersCallNothing) {
    Recorder r;
    r.clock.Advance(10);
    r.timer.Tick(0);
    EXPECT_TRUE(r.calls.empty());

    r.timer.Start();
    r.timer.Stop();
    r.clock.Advance(10);
    r.timer.Tick(0);
    EXPECT_TRUE(r.calls.empty());
}

TEST(FrameTimer, MissingCallbacksAreSkipped) {
    plat::ManualClock clock;
    CRV_FrameTimer timer(clock);
    timer.Start();
    clock.Advance(5);
    // A 5 ms tick calls for both an update and a draw, and Pause for another update, so each
    // callback has to be tested before it is called.
    timer.Tick(0);
    timer.Pause();
    EXPECT_TRUE(timer.IsPaused());
}

} // namespace
