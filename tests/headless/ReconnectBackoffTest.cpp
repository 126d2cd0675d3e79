/*
 * Feeds rows of server states and times to a fresh backoff object and compares every answer of
 * IsDue with the expected one. The times are plain numbers passed in, so a wait of a minute is
 * tested without sleeping. Within a row the looks build on each other, because the object
 * remembers earlier failures and connects.
 */
#include "headless/ReconnectBackoff.h"

#include "model/TunData.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace {

// One look at the server: its state at a time, and whether a connect is due.
struct Look
{
    uint32_t nState;
    int64_t nAtMs;
    bool bDue;
};

struct Timeline
{
    const char *pszName;
    std::vector<Look> aLooks;
};

// Rows are named by their test names; ctest shows this instead of their bytes.
void PrintTo(const Timeline &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

constexpr uint32_t F = ST_FAILED;
constexpr uint32_t C = ST_CONNECTED;
constexpr uint32_t B = ST_BUSY;
constexpr uint32_t D = ST_DISCONNECTED;
constexpr uint32_t I = ST_IDLE;

// Waits run 1, 2, 4, 8, 16 and 32 s, then stay at 60: after the try at 63000 the next is due at
// 123000, not 127000. A failure seen after a try starts the next wait, so 1200 + 2000 gives 3200.
// A connect seen from 3200 to 63200 lasts exactly 60 s and brings the wait back to 1 s.
const Timeline kTimelines[] = {
    {"FirstRetryAfterOneSecond", {{F, 0, false}, {F, 999, false}, {F, 1000, true}}},
    {"WaitsDoubleAfterEachFailure",
     {{F, 0, false},
      {F, 1000, true},
      {B, 1100, false},
      {F, 1200, false},
      {F, 3199, false},
      {F, 3200, true},
      {B, 3300, false},
      {F, 3400, false},
      {F, 7400, true}}},
    {"WaitStopsGrowingAtSixtySeconds",
     {{F, 0, false},
      {F, 1000, true},
      {F, 1000, false},
      {F, 3000, true},
      {F, 3000, false},
      {F, 7000, true},
      {F, 7000, false},
      {F, 15000, true},
      {F, 15000, false},
      {F, 31000, true},
      {F, 31000, false},
      {F, 63000, true},
      {F, 63000, false},
      {F, 122999, false},
      {F, 123000, true},
      {F, 123000, false},
      {F, 183000, true}}},
    {"ShortConnectKeepsTheLongerWait",
     {{F, 0, false},
      {F, 1000, true},
      {C, 1200, false},
      {C, 60000, false},
      {F, 60100, false},
      {F, 62099, false},
      {F, 62100, true}}},
    {"ConnectOfSixtySecondsResetsTheWait",
     {{F, 0, false},
      {F, 1000, true},
      {F, 1000, false},
      {F, 3000, true},
      {C, 3200, false},
      {C, 63200, false},
      {F, 63400, false},
      {F, 64399, false},
      {F, 64400, true}}},
    {"NoRetryWhileBusyOrDisconnected", {{B, 0, false}, {D, 5000, false}, {B, 100000, false}}},
    {"ServerNotOnItsOwnWaitsAnew",
     {{F, 0, false}, {I, 900, false}, {F, 950, false}, {F, 1949, false}, {F, 1950, true}}},
};

class ReconnectBackoffTest : public testing::TestWithParam<Timeline>
{
};

TEST_P(ReconnectBackoffTest, RetriesAtTheRightTimes)
{
    CReconnectBackoff backoff;
    for (const Look &look : GetParam().aLooks) {
        // Ask once per look: a due answer changes the state, so the same failed state at 1000 is
        // due first and then not.
        EXPECT_EQ(backoff.IsDue(look.nState, look.nAtMs), look.bDue)
            << "state " << look.nState << " at " << look.nAtMs << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Timelines, ReconnectBackoffTest, testing::ValuesIn(kTimelines),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
