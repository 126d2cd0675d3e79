#pragma once

#include "platform/UniqueFd.h"

#include <string>
#include <vector>

#include <sys/types.h>

// One child process, started in a session of its own (no controlling terminal)
// with the given standard streams and environment, and always reaped.
class CChildProcess
{
public:
    // Bounds of End: time for the child to leave by itself once its input is
    // closed, then after SIGTERM, then after SIGKILL.
    static constexpr int kExitWaitMs = 500;
    static constexpr int kTermGraceMs = 1000;
    static constexpr int kKillWaitMs = 5000;

    CChildProcess() = default;
    ~CChildProcess() { End(0); }
    CChildProcess(const CChildProcess &) = delete;
    CChildProcess &operator=(const CChildProcess &) = delete;

    // Starts argv[0] (a path; no search, no shell) with fdIn, fdOut and fdErr as
    // its descriptors 0-2, fdLifeline (when not -1) as descriptor 3, and no other
    // descriptor. envp ends with a null pointer. Returns 0, or the errno value of
    // the failure (also when the program could not be executed).
    int Spawn(const std::vector<std::string> &argv, char *const envp[], int fdIn, int fdOut,
              int fdErr, int fdLifeline = -1);

    bool IsRunning() const { return m_pid > 0; } // started and not yet reaped
    pid_t Pid() const { return m_pid; }
    // Readable once the child has ended: a poll()-able abort signal.
    int PidFd() const { return m_fdPid.Get(); }
    bool HasExited() const { return WaitExit(0); }

    // Waits up to nExitWaitMs for the child to end by itself, then sends SIGTERM to
    // its process group, and SIGKILL after kTermGraceMs. Once the child has ended,
    // whatever is still in its group is killed. Returns after reaping it, or after
    // kKillWaitMs at most: a child that could not be reaped by then is reaped by a
    // later End. The wait status is kept for ExitStatus().
    void End(int nExitWaitMs = kExitWaitMs);
    int ExitStatus() const { return m_nStatus; }

private:
    bool WaitExit(int nTimeoutMs) const;
    void Signal(int nSignal);

    pid_t m_pid = 0;
    CUniqueFd m_fdPid;
    int m_nStatus = -1;
};
