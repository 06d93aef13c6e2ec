/*
 * Pins the random generator to a known sequence that scripted values can precede, and checks that
 * a manual clock wraps and can stand in for the global one within a scope.
 */
#include "platform/base/Clock.h"
#include "platform/base/Random.h"

#include <gtest/gtest.h>

namespace {

TEST(Random, FollowsTheClassicSequence) {
    plat::Random r(1);
    // The first values of the classic generator seeded with 1.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected)
        EXPECT_EQ(r.Next(), e);
    r.Seed(0x7FFFFFFF);
    for (int i = 0; i < 1000; ++i) {
        const int v = r.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, plat::Random::kMax);
    }
}

TEST(Random, ScriptedValuesComeFirstThenTheSequenceGoesOn) {
    plat::Random r(1);
    r.Script({7, 32767});
    EXPECT_EQ(r.Next(), 7);
    EXPECT_EQ(r.Next(), 32767);
    // Scripted values do not advance the generator: 41 is still its first value for seed 1.
    EXPECT_EQ(r.Next(), 41);
}

TEST(Clock, ManualClockWrapsAndCanBeInstalled) {
    plat::ManualClock manual(0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 passes 2^32 by 0x10.
    manual.Advance(0x20);
    EXPECT_EQ(manual.NowMs(), 0x10u);
    {
        plat::ScopedService<plat::Clock> useManual(manual);
        EXPECT_EQ(plat::GetClock().NowMs(), 0x10u);
    }
    const uint32_t a = plat::GetClock().NowMs();
    plat::SleepMs(2);
    // Unsigned subtraction keeps the difference right even if the counter wraps during the sleep.
    EXPECT_GE(static_cast<uint32_t>(plat::GetClock().NowMs() - a), 2u);
}

} // namespace
