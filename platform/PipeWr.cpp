#include "platform/PipeWr.h"

#include "platform/PipeError.h"
#include "platform/WaitFor.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Keeps a write to a closed pipe from raising SIGPIPE in this thread: the signal
// is blocked for the write and, if the write raised it, taken off again. The rest
// of the program keeps its own SIGPIPE handling.
class CSigPipeGuard
{
public:
    CSigPipeGuard()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
        sigset_t pending;
        sigpending(&pending);
        m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~CSigPipeGuard()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_bWasPending && sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{0, 0};
            while (sigtimedwait(&m_set, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    CSigPipeGuard(const CSigPipeGuard &) = delete;
    CSigPipeGuard &operator=(const CSigPipeGuard &) = delete;

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_bWasPending = false;
};

} // namespace

bool CPipeWr::Create()
{
    Close();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    m_fdChild.Reset(fds[0]);
    m_fdPipe.Reset(fds[1]);
    if (!m_fdChild.MoveAboveStdio() || !m_fdPipe.MoveAboveStdio() ||
        ::fcntl(m_fdPipe.Get(), F_SETFL, O_NONBLOCK) != 0) {
        Close();
        return false;
    }
    return true;
}

size_t CPipeWr::Write(const void *pData, size_t nLen)
{
    if (!m_fdPipe.IsValid()) {
        m_nLastError = EBADF;
        return 0;
    }
    CSigPipeGuard guard;
    const char *p = static_cast<const char *>(pData);
    size_t nDone = 0;
    while (nDone < nLen) {
        const ssize_t n = ::write(m_fdPipe.Get(), p + nDone, nLen - nDone);
        if (n > 0) {
            nDone += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            m_nLastError = errno;
            return 0;
        }
        // The cancel descriptor is the wait's stop; the abort descriptor (the
        // child's end) only counts while the pipe has no room and no error.
        SWaitFd aFds[2] = {{m_fdPipe.Get(), POLLOUT}, {m_fdAbort, POLLIN}};
        const EWaitEnd end = WaitFor(aFds, m_fdCancel, std::nullopt);
        if (end == EWaitEnd::Failed) {
            m_nLastError = errno;
            return 0;
        }
        if (end == EWaitEnd::Stopped ||
            (!(aFds[0].revents & (POLLOUT | POLLERR)) && aFds[1].IsReadable())) {
            m_nLastError = ERROR_OPERATION_ABORTED;
            return 0;
        }
    }
    m_nLastError = 0;
    return nLen;
}

void CPipeWr::Close()
{
    m_fdPipe.Reset();
    m_fdChild.Reset();
    m_fdAbort = -1;
    m_fdCancel = -1;
}
