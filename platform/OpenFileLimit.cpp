/*
 * Works with the process's RLIMIT_NOFILE: one function lifts the soft limit, the other words a
 * failed call's errno and quotes the limit where that was the cause.
 */
#include "platform/OpenFileLimit.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

uint64_t RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        // Kept because limit also supplies the return value, which must not show a raise that was
        // refused.
        const rlim_t nSoft = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        // Refused (a sandbox may forbid it): the old limit stays, which is
        // what the program had before.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            limit.rlim_cur = nSoft;
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

QString OpenFileErrorText(int nError)
{
    rlimit limit{};
    // EMFILE concerns this process, ENFILE the whole system. If getrlimit fails, EMFILE falls
    // through to strerror.
    if (nError == EMFILE && ::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        return QStringLiteral("Velmora has reached its limit of %1 open files (ulimit -n)")
            .arg(static_cast<unsigned long long>(limit.rlim_cur));
    if (nError == ENFILE)
        return QStringLiteral("the system has reached its limit of open files");
    return QString::fromLocal8Bit(std::strerror(nError));
}
