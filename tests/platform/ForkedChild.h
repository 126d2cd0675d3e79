#pragma once

#include <functional>
#include <sys/types.h>

// A child of the test, forked to hold what the readers under test must find
// (sockets, listeners, a process of its own). It runs fnRun(fdReport, fdStop)
// with async-signal-safe calls only, since it is a copy of a threaded program,
// and ends with _exit. It tells the test through fdReport and should end when
// fdStop reads the end of its pipe, which the destructor brings about before
// it reaps the child (bKillAtEnd: with SIGKILL too, for a child that waits on
// nothing).
class CForkedChild
{
public:
    explicit CForkedChild(const std::function<void(int fdReport, int fdStop)> &fnRun,
                          bool bKillAtEnd = false);
    ~CForkedChild();
    CForkedChild(const CForkedChild &) = delete;
    CForkedChild &operator=(const CForkedChild &) = delete;

    // -1 when the child could not be started.
    pid_t Pid() const { return m_pid; }
    // Reads exactly nSize bytes the child reported; false when it ended first.
    bool ReadReport(void *pData, size_t nSize) const;

    // For the child: writes the whole report (system calls only).
    static bool Report(int fdReport, const void *pData, size_t nSize);
    // For the child: waits until the test ends it.
    static void AwaitStop(int fdStop);

private:
    pid_t m_pid = -1;
    int m_fdReport = -1;
    int m_fdStop = -1;
    bool m_bKillAtEnd;
};
