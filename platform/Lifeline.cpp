#include "platform/Lifeline.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int CLifeline::ReadFd()
{
    // Both ends stay open until the process ends; neither is inherited by a
    // program it starts, except as the descriptor a spawn hands on on purpose.
    static const int fdRead = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        return fds[0];
    }();
    return fdRead;
}

int CLifeline::TakeFromEnvironment()
{
    const char *pszValue = std::getenv(kVariable);
    if (!pszValue)
        return -1;
    char *pEnd = nullptr;
    errno = 0;
    const long nFd = std::strtol(pszValue, &pEnd, 10);
    const bool bNumber = errno == 0 && pEnd != pszValue && *pEnd == '\0' && nFd > 2 && nFd < 1024;
    ::unsetenv(kVariable);
    if (!bNumber)
        return -1;
    const int fd = int(nFd);
    const int nFlags = ::fcntl(fd, F_GETFD);
    if (nFlags < 0 || ::fcntl(fd, F_SETFD, nFlags | FD_CLOEXEC) != 0)
        return -1;
    return fd;
}
