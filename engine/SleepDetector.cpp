#include "engine/SleepDetector.h"

#include <ctime>

namespace {

int64_t ClockMs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

bool CSleepDetector::Poll()
{
    // Monotonic first: a sleep that falls between the two reads is then
    // reported by this poll instead of the next one.
    const int64_t nMonoMs = ClockMs(CLOCK_MONOTONIC);
    const int64_t nBootMs = ClockMs(CLOCK_BOOTTIME);
    return Feed(nBootMs, nMonoMs);
}

bool CSleepDetector::Feed(int64_t nBootMs, int64_t nMonoMs)
{
    const int64_t nGapMs = nBootMs - nMonoMs;
    const bool bSlept = m_bHaveGap && nGapMs - m_nGapMs > m_nThresholdMs;
    // The baseline follows every reading, so one sleep is reported once and a
    // gap that shrank (rounding of the two reads) does not hide the next one.
    m_nGapMs = nGapMs;
    m_bHaveGap = true;
    return bSlept;
}
