/*
 * Runs a callback in a forked child joined to its parent by two pipes. Report sends bytes to
 * ReadReport over one; the other carries no data, and its closing releases AwaitStop. Each process
 * closes the ends it does not use, since a pipe ends only when its last writer is gone.
 */
#include "ForkedChild.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

CForkedChild::CForkedChild(const std::function<void(int fdReport, int fdStop)> &fnRun,
                           bool bKillAtEnd)
    : m_bKillAtEnd(bKillAtEnd)
{
    int aReport[2];
    int aStop[2];
    if (::pipe2(aReport, O_CLOEXEC) != 0)
        return;
    if (::pipe2(aStop, O_CLOEXEC) != 0) {
        ::close(aReport[0]);
        ::close(aReport[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(aReport[0]);
        ::close(aStop[1]);
        fnRun(aReport[1], aStop[0]);
        ::_exit(0);
    }
    ::close(aReport[1]);
    ::close(aStop[0]);
    m_fdReport = aReport[0];
    m_fdStop = aStop[1];
}

CForkedChild::~CForkedChild()
{
    ::close(m_fdReport);
    ::close(m_fdStop);
    // A pid of -1 must not go on: kill would signal all processes it may, and waitpid would reap
    // any child.
    if (m_pid <= 0)
        return;
    if (m_bKillAtEnd)
        ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool CForkedChild::ReadReport(void *pData, size_t nSize) const
{
    // A child that died early closed the pipe, so this read cannot hang.
    auto *p = static_cast<char *>(pData);
    while (nSize > 0) {
        const ssize_t n = ::read(m_fdReport, p, nSize);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the pipe ended with nSize bytes still owed.
        if (n <= 0)
            return false;
        p += n;
        nSize -= size_t(n);
    }
    return true;
}

bool CForkedChild::Report(int fdReport, const void *pData, size_t nSize)
{
    const auto *p = static_cast<const char *>(pData);
    while (nSize > 0) {
        const ssize_t n = ::write(fdReport, p, nSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        nSize -= size_t(n);
    }
    return true;
}

void CForkedChild::AwaitStop(int fdStop)
{
    char c;
    // The closed pipe gives 0, which ends the loop; only an interrupted read repeats.
    while (::read(fdStop, &c, 1) < 0 && errno == EINTR) {
    }
}
