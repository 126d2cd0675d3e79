#pragma once

#include <cstdint>

// How long a dropped server waits before its next connect: at most 1 s before
// the first try, so that a short break is mended before the user notices, then
// twice as long after each failed try, up to 60 s, for as long as it takes.
// Each wait is shortened by a random share of up to a quarter, so that many
// servers dropped together (a sleep, a network change) do not all knock at
// once. A connect that has lasted 60 s brings the waits back to the start.
class CReconnectBackoff
{
public:
    static constexpr int64_t kFirstWaitMs = 1000;
    static constexpr int64_t kLongestWaitMs = 60000;
    static constexpr int64_t kSteadyAfterMs = 60000;
    static constexpr double kJitterShare = 0.25;

    // The wait before the next try, for a jitter in [0, 1); the one after it is
    // twice as long.
    int64_t TakeWaitMs(double dJitter);
    // The server was seen connected at nNowMs (a steady clock in milliseconds).
    void SeenConnected(int64_t nNowMs);
    // The server was seen down: how long it had been connected no longer counts.
    void SeenDown() { m_nConnectedSinceMs = -1; }
    // The server went down at nNowMs: a connect that had lasted kSteadyAfterMs
    // brings the waits back to the start first.
    void SeenDownAt(int64_t nNowMs);
    // Back to the first wait (the user connected the server).
    void Reset();

private:
    int64_t m_nWaitMs = kFirstWaitMs;
    int64_t m_nConnectedSinceMs = -1;
};
