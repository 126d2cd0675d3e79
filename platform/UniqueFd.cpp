#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

CUniqueFd &CUniqueFd::operator=(CUniqueFd &&other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int CUniqueFd::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void CUniqueFd::Reset(int fd)
{
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool CUniqueFd::MoveAboveStdio()
{
    if (m_fd < 0 || m_fd > 2)
        return true;
    const int fdCopy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 3);
    if (fdCopy < 0)
        return false;
    Reset(fdCopy);
    return true;
}
