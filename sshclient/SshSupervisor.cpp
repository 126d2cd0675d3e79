#include "sshclient/SshSupervisor.h"

#include "sshclient/SshChild.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// After ssh ended, what it wrote is still passed on, but a process it left
// behind that holds the pipe open must not keep the adapter waiting.
constexpr int kDrainMs = 1000;

bool WriteAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

void CSshSupervisor::ForwardSignals()
{
    signalfd_siginfo info{};
    while (::read(m_fdSignals, &info, sizeof info) == sizeof info)
        m_child.Signal(static_cast<int>(info.ssi_signo));
}

bool CSshSupervisor::PassOutputOn()
{
    char buffer[65536];
    const ssize_t n = ::read(m_child.OutputFd(), buffer, sizeof buffer);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    if (!m_bOutputStarted) {
        m_bOutputStarted = true;
        if (m_pfnBeforeOutput)
            m_pfnBeforeOutput();
    }
    // Blocking: the program reads every reply it asked for, and a program that
    // stops reading closes its end first, which ends the write with EPIPE.
    if (!m_bOutputBroken && !WriteAll(STDOUT_FILENO, buffer, size_t(n)))
        m_bOutputBroken = true;
    return !m_bOutputBroken;
}

int CSshSupervisor::Run()
{
    using Clock = std::chrono::steady_clock;
    bool bEnded = false;
    Clock::time_point drainEnd;
    for (;;) {
        const bool bOutput = m_child.OutputFd() >= 0;
        if (bEnded && !bOutput)
            break;
        int nTimeout = -1;
        if (bEnded) {
            nTimeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(drainEnd - Clock::now())
                    .count());
            if (nTimeout <= 0)
                break;
        }
        pollfd fds[3] = {{m_fdSignals, POLLIN, 0},
                         {bEnded ? -1 : m_child.PidFd(), POLLIN, 0},
                         {m_child.OutputFd(), POLLIN, 0}};
        const int nReady = ::poll(fds, 3, nTimeout);
        if (nReady < 0 && errno != EINTR)
            break;
        if (nReady <= 0)
            continue;
        if (fds[0].revents)
            ForwardSignals();
        if (fds[2].revents && !PassOutputOn())
            m_child.CloseOutput(); // ssh sees EPIPE if it writes on
        if (fds[1].revents) {
            bEnded = true;
            drainEnd = Clock::now() + std::chrono::milliseconds(kDrainMs);
        }
    }
    m_child.CloseOutput();
    return m_child.Wait();
}
