#include "engine/SleepDetector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <ostream>
#include <vector>

namespace {

struct CReading
{
    int64_t nBootMs;
    int64_t nMonoMs;
    bool bSlept; // what Feed must answer
};

struct CFeedCase
{
    const char *pszName;
    int64_t nThresholdMs;
    std::vector<CReading> aReadings;
};

void PrintTo(const CFeedCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SleepDetectorFeed : public ::testing::TestWithParam<CFeedCase>
{
};

TEST_P(SleepDetectorFeed, AnswersEachReading)
{
    CSleepDetector detector(GetParam().nThresholdMs);
    const std::vector<CReading> &aReadings = GetParam().aReadings;
    for (size_t i = 0; i < aReadings.size(); ++i)
        EXPECT_EQ(detector.Feed(aReadings[i].nBootMs, aReadings[i].nMonoMs), aReadings[i].bSlept)
            << "reading " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SleepDetectorFeed,
    ::testing::Values(
        // The first reading only sets the baseline, whatever the gap.
        CFeedCase{"FirstReadingIsNoSleep", 1000, {{90000, 1000, false}}},
        CFeedCase{"AwakeClocksMoveTogether",
                  1000,
                  {{5000, 4000, false}, {15000, 14000, false}, {25000, 24000, false}}},
        CFeedCase{"SleepAboveThreshold",
                  1000,
                  {{5000, 4000, false}, {65000, 14000, true}, {75000, 24000, false}}},
        // Growth of exactly the threshold is not more than it.
        CFeedCase{"GrowthOfThresholdOnly", 1000, {{5000, 4000, false}, {16000, 14000, false}}},
        CFeedCase{"GrowthJustAboveThreshold", 1000, {{5000, 4000, false}, {16001, 14000, true}}},
        CFeedCase{"JitterBelowThreshold",
                  1000,
                  {{5000, 4000, false}, {15400, 14000, false}, {25200, 24000, false}}},
        // Growth is measured from the previous reading, so slow drift that adds
        // up past the threshold is never a sleep.
        CFeedCase{"DriftDoesNotAddUp",
                  1000,
                  {{0, 0, false}, {10600, 10000, false}, {21200, 20000, false}}},
        CFeedCase{
            "TwoSleepsReportedTwice",
            1000,
            {{0, 0, false}, {40000, 10000, true}, {50000, 20000, false}, {90000, 30000, true}}},
        // A gap that shrank (the two reads rounded apart) still lets the next
        // sleep through.
        CFeedCase{"ShrunkGapThenSleep",
                  1000,
                  {{5000, 4000, false}, {14999, 14000, false}, {30000, 24000, true}}},
        CFeedCase{"ZeroThresholdAnyGrowth",
                  0,
                  {{0, 0, false}, {10000, 10000, false}, {10001, 10000, true}}}),
    [](const ::testing::TestParamInfo<CFeedCase> &info) { return info.param.pszName; });

int64_t ClockMs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Poll against a baseline fed from this test's own reading of the two clocks:
// a baseline two hours short of the real gap must read as a sleep, the real
// gap as none. The one-hour threshold leaves room for any real suspend during
// the test but not for clocks mixed up or read in other units.
TEST(SleepDetectorPoll, ReadsBootAndMonotonicClocks)
{
    const int64_t nHourMs = 3600 * 1000;
    CSleepDetector detector(nHourMs);
    detector.Feed(ClockMs(CLOCK_BOOTTIME) - 2 * nHourMs, ClockMs(CLOCK_MONOTONIC));
    EXPECT_TRUE(detector.Poll());
    EXPECT_FALSE(detector.Poll());

    CSleepDetector fresh(nHourMs);
    fresh.Feed(ClockMs(CLOCK_BOOTTIME), ClockMs(CLOCK_MONOTONIC));
    EXPECT_FALSE(fresh.Poll());
}

} // namespace
