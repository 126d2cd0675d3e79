#include "engine/ReconnectBackoff.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// One step of a server's life: seen connected at a time, seen down, or a wait
// taken with a jitter, and the wait that must come out.
struct Step
{
    enum Kind
    {
        Connected,
        Down,
        Wait,
        UserConnect,
    } kind;
    int64_t nValue; // the time for Connected, the expected wait for Wait
    double dJitter = 0.0;
};

struct Timeline
{
    const char *pszName;
    std::vector<Step> aSteps;
};

// Rows are named by their test names; ctest shows this instead of their bytes.
void PrintTo(const Timeline &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

constexpr auto C = Step::Connected;
constexpr auto D = Step::Down;
constexpr auto W = Step::Wait;
constexpr auto U = Step::UserConnect;

const Timeline kTimelines[] = {
    {"FirstTryWithinOneSecond", {{W, 1000}}},
    {"WaitsDoubleUpToSixtySeconds",
     {{W, 1000}, {W, 2000}, {W, 4000}, {W, 8000}, {W, 16000}, {W, 32000}, {W, 60000}, {W, 60000}}},
    {"JitterOnlyShortensTheWait",
     {{W, 750, 1.0}, {W, 2000, 0.0}, {W, 3500, 0.5}, {W, 8000, -3.0}, {W, 12000, 7.0}}},
    {"ShortConnectKeepsTheLongerWait",
     {{W, 1000}, {W, 2000}, {C, 0}, {C, 59999}, {D, 0}, {W, 4000}}},
    {"ConnectOfSixtySecondsStartsOver",
     {{W, 1000}, {W, 2000}, {C, 1000}, {C, 61000}, {D, 0}, {W, 1000}, {W, 2000}}},
    {"ConnectTimeCountsFromTheFirstLookOnly",
     {{W, 1000}, {C, 0}, {D, 0}, {C, 50000}, {C, 100000}, {D, 0}, {W, 2000}}},
    {"TheUsersConnectStartsOver", {{W, 1000}, {W, 2000}, {W, 4000}, {U, 0}, {W, 1000}}},
};

class ReconnectBackoffTest : public testing::TestWithParam<Timeline>
{
};

TEST_P(ReconnectBackoffTest, WaitsAsLongAsTheRulesSay)
{
    CReconnectBackoff backoff;
    int nStep = 0;
    for (const Step &step : GetParam().aSteps) {
        ++nStep;
        switch (step.kind) {
        case Step::Connected:
            backoff.SeenConnected(step.nValue);
            break;
        case Step::Down:
            backoff.SeenDown();
            break;
        case Step::UserConnect:
            backoff.Reset();
            break;
        case Step::Wait:
            EXPECT_EQ(backoff.TakeWaitMs(step.dJitter), step.nValue) << "step " << nStep;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Timelines, ReconnectBackoffTest, testing::ValuesIn(kTimelines),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
