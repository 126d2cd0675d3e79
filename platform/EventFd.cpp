/*
 * Wraps a kernel event counter: Signal adds one, Reset empties it, and a nonzero count makes the
 * descriptor readable.
 */
#include "platform/EventFd.h"

#include "platform/WaitFor.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

bool CEventFd::Create()
{
    m_fd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    return m_fd.IsValid();
}

void CEventFd::Signal()
{
    const uint64_t nOne = 1;
    // EAGAIN only when the counter is near overflow, which still leaves it signalled.
    while (::write(m_fd.Get(), &nOne, sizeof nOne) < 0 && errno == EINTR) {
    }
}

// One read takes the whole count, however many signals came; at zero it fails with EAGAIN instead
// of blocking.
void CEventFd::Reset()
{
    uint64_t nCount = 0;
    while (::read(m_fd.Get(), &nCount, sizeof nCount) < 0 && errno == EINTR) {
    }
}

bool CEventFd::IsSignalled() const
{
    // Polls without reading, so the signal stays set.
    SWaitFd event{m_fd.Get(), POLLIN};
    return WaitFor({&event, 1}, -1, std::chrono::steady_clock::now()) == EWaitEnd::Ready &&
           (event.revents & POLLIN);
}
