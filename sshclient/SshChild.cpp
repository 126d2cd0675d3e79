/*
 * Starts ssh, signals it and reaps it. Spawn sets the process id and a descriptor for watching it,
 * Signal uses the id, and Wait clears both. Call Wait before a second Spawn, which would overwrite
 * the id of a running child.
 */
#include "sshclient/SshChild.h"
#include "platform/SpawnSetup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int OpenPidFd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

CSshChild::~CSshChild()
{
    if (m_pid > 0) {
        Signal(SIGTERM);
        Wait();
    }
}

int CSshChild::Spawn(const std::vector<std::string> &argv, char *const envp[], bool bPipeOutput)
{
    std::vector<char *> aArgs;
    for (const std::string &strArg : argv)
        aArgs.push_back(const_cast<char *>(strArg.c_str()));
    aArgs.push_back(nullptr);

    CSpawnSetup setup;
    int pipeOut[2] = {-1, -1};
    if (bPipeOutput) {
        if (::pipe2(pipeOut, O_CLOEXEC) != 0)
            return errno;
        posix_spawn_file_actions_adddup2(&setup.m_actions, pipeOut[1], STDOUT_FILENO);
    }
    // From here each return closes the parent's write end; while it stayed open, the reader would
    // never see the end of ssh's output.
    CUniqueFd fdRead(pipeOut[0]);
    CUniqueFd fdWrite(pipeOut[1]);

    // The adapter blocks the signals it forwards and ignores SIGPIPE; ssh starts
    // with neither.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    // Ignored signals stay ignored across exec, so they are reset explicitly. SIGKILL and SIGSTOP
    // are left out as their action cannot be changed.
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&setup.m_attr, &none);
    posix_spawnattr_setsigdefault(&setup.m_attr, &defaults);
    posix_spawnattr_setflags(&setup.m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int nError =
        ::posix_spawn(&pid, aArgs[0], &setup.m_actions, &setup.m_attr, aArgs.data(), envp);
    if (nError != 0)
        return nError;
    m_pid = pid;
    m_fdPid.Reset(OpenPidFd(pid));
    if (!m_fdPid.IsValid()) {
        // Signal and Wait may change errno, so it is saved first.
        const int nOpenError = errno;
        Signal(SIGKILL);
        Wait();
        return nOpenError;
    }
    m_fdOut = std::move(fdRead);
    return 0;
}

void CSshChild::Signal(int nSignal) const
{
    if (m_pid > 0)
        ::kill(m_pid, nSignal);
}

int CSshChild::Wait()
{
    int nStatus = 0;
    while (m_pid > 0 && ::waitpid(m_pid, &nStatus, 0) < 0) {
        if (errno != EINTR) {
            nStatus = 0;
            break;
        }
    }
    // Once reaped, the id may be reused by another process; 0 stops Signal from reaching it.
    m_pid = 0;
    m_fdPid.Reset();
    return nStatus;
}
