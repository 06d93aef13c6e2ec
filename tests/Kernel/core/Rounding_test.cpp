/*
 * Pins down the edge cases of two small helpers, one turning a float into an int32_t and one
 * counting the lines of a text.
 */
#include "Kernel/core/RV_Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Converting an infinity, a NaN or 1e10f straight to int32_t is undefined in C++, so the range has
// to be tested before the cast.
TEST(RoundToInt, HalvesGoTowardZeroAndTheRangeClamps) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        float in;
        int32_t out;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 0},
        {-0.5f, 0},
        {0.51f, 1},
        {-1.49f, -1},
        {2.5f, 2},
        {-2.5f, -2},
        {3.5f, 3}, // not to even
        {2.6f, 3},
        {-2.6f, -3},
        {1e10f, kMax},
        {-1e10f, kMin},
        {2147483520.0f, 2147483520}, // the largest float below 2^31
        {2147483648.0f, kMax},
        {-2147483648.0f, kMin},
        {std::numeric_limits<float>::infinity(), kMax},
        {-std::numeric_limits<float>::infinity(), kMin},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
}

// Carriage returns do not count: "a\r\nb\n\n" has three line feeds, hence 4.
TEST(CountLines, CountsLineFeedsPlusOne) {
    EXPECT_EQ(CountLines(""), 1);
    EXPECT_EQ(CountLines("one"), 1);
    EXPECT_EQ(CountLines("one\n"), 2);
    EXPECT_EQ(CountLines("a\r\nb\n\n"), 4);
}

} // namespace
