#include "platform/WaitHurry.h"

#include <algorithm>

void CWaitHurry::Hurry(int nLimitMs)
{
    const int nMs = std::max(nLimitMs, 0);
    const WaitDeadline when = DeadlineIn(nMs);
    {
        std::lock_guard lock(m_mutex);
        if (m_deadline.when && *m_deadline.when <= *when)
            return;
        m_deadline = {when, nMs};
    }
    // After the store: a waiter woken by it finds the new deadline.
    m_wakeUp.Signal();
}

void CWaitHurry::Clear()
{
    std::lock_guard lock(m_mutex);
    m_deadline = {};
}

CWaitHurry::SDeadline CWaitHurry::Deadline() const
{
    std::lock_guard lock(m_mutex);
    return m_deadline;
}
