#include "platform/ChildProcess.h"
#include "platform/Lifeline.h"
#include "platform/SpawnSetup.h"
#include "platform/WaitFor.h"

#include <algorithm>
#include <mutex>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

// Children that were killed but not yet reaped when their End gave up waiting
// (a process stuck in the kernel); every later End tries them again.
std::mutex g_lockPending;
std::vector<pid_t> g_aPending;

void ReapPending()
{
    std::lock_guard<std::mutex> lock(g_lockPending);
    std::erase_if(g_aPending, [](pid_t pid) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

} // namespace

int CChildProcess::Spawn(const std::vector<std::string> &argv, char *const envp[], int fdIn,
                         int fdOut, int fdErr, int fdLifeline)
{
    if (m_pid > 0 || argv.empty())
        return EBUSY;
    std::vector<char *> aArgs;
    for (const std::string &arg : argv)
        aArgs.push_back(const_cast<char *>(arg.c_str()));
    aArgs.push_back(nullptr);

    CSpawnSetup setup;
    // The three streams, and nothing else: a descriptor some other part of the
    // program left inheritable must not keep a pipe of another session open.
    posix_spawn_file_actions_adddup2(&setup.m_actions, fdIn, 0);
    posix_spawn_file_actions_adddup2(&setup.m_actions, fdOut, 1);
    posix_spawn_file_actions_adddup2(&setup.m_actions, fdErr, 2);
    int nFirstClosed = 3;
    if (fdLifeline >= 0) {
        posix_spawn_file_actions_adddup2(&setup.m_actions, fdLifeline, CLifeline::kChildFd);
        nFirstClosed = CLifeline::kChildFd + 1;
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.m_actions, nFirstClosed);

    // A new session has no controlling terminal, so ssh asks its askpass program;
    // the child starts with no blocked signals and default signal actions.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int nSignal = 1; nSignal < NSIG; ++nSignal) {
        if (nSignal != SIGKILL && nSignal != SIGSTOP)
            sigaddset(&defaults, nSignal);
    }
    posix_spawnattr_setsigmask(&setup.m_attr, &none);
    posix_spawnattr_setsigdefault(&setup.m_attr, &defaults);
    posix_spawnattr_setflags(&setup.m_attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int nError =
        ::posix_spawn(&pid, aArgs[0], &setup.m_actions, &setup.m_attr, aArgs.data(), envp);
    if (nError != 0)
        return nError;

    // The child cannot be reaped by anyone else before this, so the pidfd refers
    // to it and not to a later process with the same number.
    CUniqueFd fdPid(::pidfd_open(pid, 0));
    if (!fdPid.IsValid()) {
        const int nOpenError = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return nOpenError;
    }
    m_pid = pid;
    m_fdPid = std::move(fdPid);
    m_nStatus = -1;
    return 0;
}

bool CChildProcess::WaitExit(int nTimeoutMs) const
{
    if (m_pid <= 0)
        return true;
    SWaitFd pid{m_fdPid.Get(), POLLIN};
    return WaitFor({&pid, 1}, -1, DeadlineIn(nTimeoutMs)) == EWaitEnd::Ready;
}

void CChildProcess::Signal(int nSignal)
{
    // The child leads its own process group (it started a new session), and the
    // group number cannot be reused while the child is not reaped. The group
    // includes the password helper that the client may be running.
    if (::kill(-m_pid, nSignal) != 0)
        ::pidfd_send_signal(m_fdPid.Get(), nSignal, nullptr, 0);
}

void CChildProcess::End(int nExitWaitMs)
{
    ReapPending();
    if (m_pid <= 0)
        return;
    if (!WaitExit(nExitWaitMs)) {
        Signal(SIGTERM);
        if (!WaitExit(kTermGraceMs)) {
            Signal(SIGKILL);
            WaitExit(kKillWaitMs);
        }
    }
    // A child that was killed could not end what it had started: what is left in
    // its group (an ssh behind the client, a password helper) has nobody to end
    // it now, and would keep its tunnels or its dialog open. The group's number
    // stays this child's until it is reaped below.
    ::kill(-m_pid, SIGKILL);
    int nStatus = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &nStatus, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == m_pid) {
        m_nStatus = nStatus;
    } else if (r == 0) {
        std::lock_guard<std::mutex> lock(g_lockPending);
        g_aPending.push_back(m_pid);
    }
    m_pid = 0;
    m_fdPid.Reset();
}
