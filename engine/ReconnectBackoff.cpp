/*
 * Doubles the wait between connect tries and resets it once a connection has lasted, judged from
 * the times the caller passes in.
 */
#include "engine/ReconnectBackoff.h"

#include <algorithm>

int64_t CReconnectBackoff::TakeWaitMs(double dJitter)
{
    dJitter = std::clamp(dJitter, 0.0, 1.0);
    const auto nWaitMs =
        static_cast<int64_t>(static_cast<double>(m_nWaitMs) * (1.0 - kJitterShare * dJitter));
    // Doubled from the unshortened wait: 1000 with jitter 0.5 returns 875, yet 2000 comes next;
    // 32000 is followed by 60000.
    m_nWaitMs = std::min(m_nWaitMs * 2, kLongestWaitMs);
    return nWaitMs;
}

void CReconnectBackoff::SeenConnected(int64_t nNowMs)
{
    if (m_nConnectedSinceMs < 0)
        m_nConnectedSinceMs = nNowMs;
    else if (nNowMs - m_nConnectedSinceMs >= kSteadyAfterMs)
        m_nWaitMs = kFirstWaitMs;
}

void CReconnectBackoff::Reset()
{
    m_nWaitMs = kFirstWaitMs;
    m_nConnectedSinceMs = -1;
}

void CReconnectBackoff::SeenDownAt(int64_t nNowMs)
{
    if (m_nConnectedSinceMs >= 0 && nNowMs - m_nConnectedSinceMs >= kSteadyAfterMs)
        m_nWaitMs = kFirstWaitMs;
    m_nConnectedSinceMs = -1;
}
