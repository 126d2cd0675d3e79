#pragma once

#include <cstdint>

// When a failed server is to be connected again (--reconnect): 1 s after it was
// found failed, then twice as long after each further failure, up to 60 s; a
// connect that has lasted 60 s brings the wait back to 1 s. One per server; fed
// with the server's state on every look, with a steady clock in milliseconds.
class CReconnectBackoff
{
public:
    static constexpr int64_t kFirstWaitMs = 1000;
    static constexpr int64_t kLongestWaitMs = 60000;
    static constexpr int64_t kSteadyAfterMs = 60000;

    // True when the server is failed and its wait is over: the caller connects it
    // now, and the next wait is doubled. A server that is not to be reconnected
    // by itself (its forward is down with its parent) is passed as idle.
    bool IsDue(uint32_t nState, int64_t nNowMs);

    int64_t NextWaitMs() const { return m_nWaitMs; }

private:
    int64_t m_nWaitMs = kFirstWaitMs;
    int64_t m_nRetryAtMs = -1;        // set while the server waits, failed
    int64_t m_nConnectedSinceMs = -1; // set while it is seen connected
};
