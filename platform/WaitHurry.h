#pragma once

#include "platform/EventFd.h"
#include "platform/WaitFor.h"

#include <mutex>

// Lets another thread shorten a wait that is already under way: Hurry sets a
// deadline and wakes the waiter through an event descriptor, and the waiter
// (CPipeRd::Read) takes that deadline when it is earlier than its own. A
// deadline only ever moves earlier until Clear: a second hurry cannot lengthen
// what the first one shortened.
class CWaitHurry
{
public:
    // The deadline and the limit it was set with (-1: none set).
    struct SDeadline
    {
        WaitDeadline when;
        int nLimitMs = -1;
    };

    bool Create() { return m_wakeUp.Create(); }
    bool IsValid() const { return m_wakeUp.IsValid(); }
    // Readable after a Hurry until the waiter takes the wake-up.
    int Fd() const { return m_wakeUp.Fd(); }

    // From any thread: the wait must end within nLimitMs from now.
    void Hurry(int nLimitMs);
    // Drops the deadline; a wait that starts afterwards keeps its own limit.
    void Clear();
    // The waiter's side: empties the wake-up before it looks at the deadline
    // again, so a Hurry after that look wakes it anew.
    void TakeWakeUp() { m_wakeUp.Reset(); }
    SDeadline Deadline() const;

private:
    mutable std::mutex m_mutex;
    SDeadline m_deadline;
    CEventFd m_wakeUp;
};
