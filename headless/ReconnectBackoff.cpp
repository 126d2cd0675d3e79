#include "headless/ReconnectBackoff.h"

#include "model/TunData.h"

#include <algorithm>

bool CReconnectBackoff::IsDue(uint32_t nState, int64_t nNowMs)
{
    if (nState == ST_CONNECTED) {
        m_nRetryAtMs = -1;
        if (m_nConnectedSinceMs < 0)
            m_nConnectedSinceMs = nNowMs;
        else if (nNowMs - m_nConnectedSinceMs >= kSteadyAfterMs)
            m_nWaitMs = kFirstWaitMs;
        return false;
    }
    m_nConnectedSinceMs = -1;
    if (nState != ST_FAILED) {
        // Busy (a job is on it), disconnected or not on its own: nothing to wait for.
        m_nRetryAtMs = -1;
        return false;
    }
    if (m_nRetryAtMs < 0)
        m_nRetryAtMs = nNowMs + m_nWaitMs;
    if (nNowMs < m_nRetryAtMs)
        return false;
    m_nRetryAtMs = -1;
    m_nWaitMs = std::min(m_nWaitMs * 2, kLongestWaitMs);
    return true;
}
