#pragma once

#include <cstdint>

// Notices that the machine slept, also where no logind announces it: the boot
// clock keeps counting through a suspend while the monotonic clock stands
// still, so the distance between the two grows by the time spent asleep and
// stays constant otherwise.
class CSleepDetector
{
public:
    // nThresholdMs: how much the distance must grow between two polls to count
    // as a sleep; small jitter between the two clock reads stays below it.
    explicit CSleepDetector(int64_t nThresholdMs) : m_nThresholdMs(nThresholdMs) {}

    // Reads CLOCK_BOOTTIME and CLOCK_MONOTONIC; true once per sleep noticed
    // since the previous call.
    bool Poll();
    // The same as Poll with the two readings given in milliseconds. The first
    // reading only sets the baseline, so it is never a sleep.
    bool Feed(int64_t nBootMs, int64_t nMonoMs);

private:
    int64_t m_nThresholdMs;
    bool m_bHaveGap = false;
    int64_t m_nGapMs = 0;
};
