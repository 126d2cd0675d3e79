#include "platform/PipeRd.h"

#include "platform/PipeError.h"
#include "platform/WaitFor.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// What the stop drain passes on at most, so that a client that keeps writing
// cannot hold the reader past its stop.
constexpr size_t kMaxDrainBytes = 1 << 20;

} // namespace

struct CPipeRd::CShared
{
    CUniqueFd fdPipe;
    CEventFd stop;
    std::mutex mutex;
    std::condition_variable cvDone;
    bool bDone = false;
};

bool CPipeRd::Create()
{
    Close();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    auto pShared = std::make_shared<CShared>();
    pShared->fdPipe.Reset(fds[0]);
    m_fdChild.Reset(fds[1]);
    if (!pShared->fdPipe.MoveAboveStdio() || !m_fdChild.MoveAboveStdio() ||
        ::fcntl(pShared->fdPipe.Get(), F_SETFL, O_NONBLOCK) != 0 || !pShared->stop.Create()) {
        m_fdChild.Reset();
        return false;
    }
    m_pShared = std::move(pShared);
    return true;
}

size_t CPipeRd::Read(void *pBuffer, size_t nLen, int nTimeoutMs)
{
    if (!m_pShared) {
        m_nLastError = EBADF;
        return 0;
    }
    const WaitDeadline ownDeadline = DeadlineIn(nTimeoutMs);
    m_nHurriedLimitMs = -1;
    char *p = static_cast<char *>(pBuffer);
    size_t nDone = 0;
    while (nDone < nLen) {
        const ssize_t n = ::read(m_pShared->fdPipe.Get(), p + nDone, nLen - nDone);
        if (n > 0) {
            nDone += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) { // every writer is gone: the client ended
            m_nLastError = ERROR_OPERATION_ABORTED;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            m_nLastError = errno;
            return 0;
        }
        // The hurry's deadline is looked at before each wait, and its wake-up
        // is watched in the wait: one set at any time reaches this read.
        WaitDeadline deadline = ownDeadline;
        int nHurryMs = -1;
        if (m_pHurry) {
            const CWaitHurry::SDeadline hurry = m_pHurry->Deadline();
            if (hurry.when && (!deadline || *hurry.when < *deadline)) {
                deadline = hurry.when;
                nHurryMs = hurry.nLimitMs;
            }
        }
        // The cancel descriptor is the wait's stop; the abort descriptor (the
        // child's end) only counts once the pipe has nothing left.
        SWaitFd aFds[3] = {{m_pShared->fdPipe.Get(), POLLIN},
                           {m_fdAbort, POLLIN},
                           {m_pHurry ? m_pHurry->Fd() : -1, POLLIN}};
        switch (WaitFor(aFds, m_fdCancel, deadline)) {
        case EWaitEnd::Failed:
            m_nLastError = errno;
            return 0;
        case EWaitEnd::Timeout:
            m_nLastError = ERROR_TIMEOUT;
            m_nHurriedLimitMs = nHurryMs;
            return 0;
        case EWaitEnd::Stopped:
            m_nLastError = ERROR_OPERATION_ABORTED;
            return 0;
        case EWaitEnd::Ready:
            break;
        }
        if (aFds[2].IsReadable())
            m_pHurry->TakeWakeUp(); // the next round takes its deadline
        if (aFds[0].IsReadable() || !aFds[1].IsReadable())
            continue;
        // The client ended while a descendant still holds its output: what it wrote
        // before it ended is still taken, then the read fails.
        const ssize_t nLast = ::read(m_pShared->fdPipe.Get(), p + nDone, nLen - nDone);
        if (nLast > 0) {
            nDone += static_cast<size_t>(nLast);
            continue;
        }
        m_nLastError = ERROR_OPERATION_ABORTED;
        return 0;
    }
    m_nLastError = 0;
    return nLen;
}

bool CPipeRd::StartReader(Callback callback)
{
    if (!m_pShared || m_thread.joinable())
        return false;
    try {
        m_thread = std::jthread(&CPipeRd::ReaderMain, m_pShared, std::move(callback));
    } catch (const std::system_error &) {
        Close();
        return false;
    }
    return true;
}

void CPipeRd::ReaderMain(std::stop_token stop, std::shared_ptr<CShared> pShared, Callback callback)
{
    // The stop request reaches the wait below as the reader's stop descriptor.
    const std::stop_callback wake(stop, [&pShared] { pShared->stop.Signal(); });
    const int fd = pShared->fdPipe.Get();
    // Passes on what is waiting, in a buffer of its own. Returns the count passed
    // on, 0 when nothing was waiting after all, -1 at end-of-file or on an error.
    auto relayChunk = [&]() -> ssize_t {
        int nWaiting = 0;
        if (::ioctl(fd, FIONREAD, &nWaiting) != 0 || nWaiting < 0)
            nWaiting = 0;
        std::vector<char> buffer(std::max<size_t>(512, static_cast<size_t>(nWaiting) + 1));
        ssize_t n;
        do {
            n = ::read(fd, buffer.data(), buffer.size() - 1);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            callback(buffer.data(), static_cast<size_t>(n));
            return n;
        }
        return n < 0 && errno == EAGAIN ? 0 : -1;
    };

    for (;;) {
        SWaitFd pipe{fd, POLLIN};
        const EWaitEnd end = WaitFor({&pipe, 1}, pShared->stop.Fd(), std::nullopt);
        if (end == EWaitEnd::Failed)
            break;
        if (end == EWaitEnd::Stopped) {
            // What the client wrote before the stop is still shown: often its last
            // words about a failed login.
            size_t nDrained = 0;
            for (ssize_t n; nDrained < kMaxDrainBytes && (n = relayChunk()) > 0;)
                nDrained += static_cast<size_t>(n);
            break;
        }
        if (pipe.IsReadable() && relayChunk() < 0)
            break;
    }
    std::lock_guard<std::mutex> lock(pShared->mutex);
    pShared->bDone = true;
    pShared->cvDone.notify_all();
}

bool CPipeRd::Close(int nWaitMs)
{
    bool bEnded = true;
    if (m_thread.joinable()) {
        m_thread.request_stop();
        std::unique_lock<std::mutex> lock(m_pShared->mutex);
        bEnded = m_pShared->cvDone.wait_for(lock, std::chrono::milliseconds(nWaitMs),
                                            [&] { return m_pShared->bDone; });
        lock.unlock();
        if (bEnded)
            m_thread.join();
        else
            m_thread.detach(); // it keeps its own reference to the pipe
    }
    m_pShared.reset();
    m_fdChild.Reset();
    m_fdAbort = -1;
    m_fdCancel = -1;
    m_pHurry = nullptr;
    return bEnded;
}
