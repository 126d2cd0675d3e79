#include "sshclient/SshSupervisor.h"

#include "platform/WaitFor.h"
#include "sshclient/SshChild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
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

// The adapter's process group, when the adapter leads one of its own (as the
// program starts it): ssh, the askpass helper ssh runs, the dialog that one runs.
bool LeadsOwnGroup()
{
    return ::getpgrp() == ::getpid();
}

// Every other member of the adapter's process group gets nSignal.
void SignalGroupButSelf(int nSignal)
{
    const pid_t pgrp = ::getpgrp();
    const pid_t self = ::getpid();
    DIR *pProc = ::opendir("/proc");
    if (!pProc)
        return;
    while (const dirent *pEntry = ::readdir(pProc)) {
        char *pEnd = nullptr;
        const long nPid = std::strtol(pEntry->d_name, &pEnd, 10);
        if (nPid <= 0 || *pEnd != '\0' || nPid == self)
            continue;
        std::ifstream stat("/proc/" + std::string(pEntry->d_name) + "/stat");
        std::string strStat;
        std::getline(stat, strStat);
        // pid (comm) state ppid pgrp ...; the name may hold blanks and brackets.
        const size_t nClose = strStat.rfind(')');
        if (nClose == std::string::npos)
            continue;
        std::istringstream fields(strStat.substr(nClose + 1));
        std::string strState;
        long nParent = 0;
        long nGroup = 0;
        if (fields >> strState >> nParent >> nGroup && nGroup == pgrp)
            ::kill(pid_t(nPid), nSignal);
    }
    ::closedir(pProc);
}

bool WaitReadable(int fd, int nTimeoutMs)
{
    SWaitFd item{fd, POLLIN};
    return WaitFor({&item, 1}, -1, DeadlineIn(nTimeoutMs)) == EWaitEnd::Ready;
}

} // namespace

// The program that started the adapter is gone. ssh waiting for a password, the
// askpass helper and the dialog it shows would wait for ever, and a connected
// ssh would keep its tunnels open for nobody.
void CSshSupervisor::EndEverything()
{
    const bool bOwnGroup = LeadsOwnGroup();
    m_child.Signal(SIGTERM);
    if (bOwnGroup)
        SignalGroupButSelf(SIGTERM);
    if (m_child.PidFd() >= 0 && !WaitReadable(m_child.PidFd(), kLostGraceMs))
        m_child.Signal(SIGKILL);
    if (bOwnGroup)
        SignalGroupButSelf(SIGKILL);
}

// The user cancelled a question of the login. ssh would send an empty answer
// and ask again; instead the login ends here, at once and without a word from
// ssh, whoever asked (ssh itself or a jump host's ssh it started).
void CSshSupervisor::CancelLogin()
{
    if (m_bOutputStarted || m_bCancelled)
        return; // the login went through: a late request changes nothing
    m_bCancelled = true;
    static constexpr char kLine[] = "Login cancelled\n";
    (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    m_child.Signal(SIGKILL);
    if (LeadsOwnGroup())
        SignalGroupButSelf(SIGKILL);
}

void CSshSupervisor::ForwardSignals()
{
    signalfd_siginfo info{};
    while (::read(m_fdSignals, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGUSR1)
            CancelLogin();
        else
            m_child.Signal(static_cast<int>(info.ssi_signo));
    }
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
        if (bEnded && Clock::now() >= drainEnd)
            break;
        // No events asked of the lifeline: only its hang-up (or error) counts. The
        // lifeline is not the wait's stop: its loss ends ssh, and the wait goes on.
        SWaitFd fds[4] = {{m_fdSignals, POLLIN},
                          {bEnded ? -1 : m_child.PidFd(), POLLIN},
                          {m_child.OutputFd(), POLLIN},
                          {m_fdLifeline, 0}};
        const EWaitEnd end =
            WaitFor(fds, -1, bEnded ? WaitDeadline(drainEnd) : WaitDeadline(std::nullopt));
        if (end != EWaitEnd::Ready)
            break; // a failed wait, or the time for the drain is up
        if (fds[3].revents) {
            m_fdLifeline = -1;
            EndEverything();
            continue;
        }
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
