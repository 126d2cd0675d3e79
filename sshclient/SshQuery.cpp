/*
 * Starts a child whose output goes into a pipe, collects that output until end of file, and reaps
 * the child once it has started, however the reading went. The exit code is not judged: a query
 * that fails but closes its output normally still returns what it printed.
 */
#include "sshclient/SshQuery.h"

#include "platform/SpawnSetup.h"
#include "platform/UniqueFd.h"
#include "platform/WaitFor.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A signal that interrupts the wait only restarts it; giving up there would leave a zombie behind.
int Reap(pid_t pid)
{
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return nStatus;
}

} // namespace

std::optional<std::string> RunSshQuery(const std::vector<std::string> &argv, char *const envp[],
                                       int nTimeoutMs, int fdStop)
{
    if (argv.empty())
        return std::nullopt;
    int pipeOut[2] = {-1, -1};
    // Close-on-exec keeps these two descriptors out of the child; the copies that dup2 makes for
    // its output and error do not inherit the flag.
    if (::pipe2(pipeOut, O_CLOEXEC) != 0)
        return std::nullopt;
    CUniqueFd fdRead(pipeOut[0]);
    CUniqueFd fdWrite(pipeOut[1]);

    std::vector<char *> aArgs;
    for (const std::string &strArg : argv)
        aArgs.push_back(const_cast<char *>(strArg.c_str()));
    aArgs.push_back(nullptr);
    CSpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.m_actions, fdWrite.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.m_actions, fdWrite.Get(), STDERR_FILENO);
    // The adapter blocks the signals it forwards; the query starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.m_attr, &none);
    posix_spawnattr_setflags(&setup.m_attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    if (::posix_spawn(&pid, aArgs[0], &setup.m_actions, &setup.m_attr, aArgs.data(), envp) != 0)
        return std::nullopt;
    // A pipe reports end of file only when its last writer has closed, so with this end still open
    // the loop would run into the deadline.
    fdWrite.Reset();

    std::string strOutput;
    // Fixed once before the loop, so that a child which prints in small pieces cannot stretch its
    // time.
    const WaitDeadline deadline = DeadlineIn(nTimeoutMs);
    bool bWhole = false;
    for (;;) {
        SWaitFd item{fdRead.Get(), POLLIN};
        if (WaitFor({&item, 1}, fdStop, deadline) != EWaitEnd::Ready)
            break;
        char buffer[4096];
        const ssize_t n = ::read(fdRead.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bWhole = n == 0;
            break;
        }
        // Exactly kMaxQueryOutput bytes are still accepted; one more gives the query up, and no
        // shortened text is returned.
        if (strOutput.size() + size_t(n) > kMaxQueryOutput)
            break;
        strOutput.append(buffer, size_t(n));
    }
    if (!bWhole)
        ::kill(pid, SIGKILL); // the child is ours and not yet reaped: the pid is still its
    const int nStatus = Reap(pid);
    if (!bWhole || nStatus < 0)
        return std::nullopt;
    return strOutput;
}
