/*
 * Plays the far end of a control socket with plain system calls. Both peers get their address from
 * SocketAddress. StartOtherUsersPeer returns to the caller right after the fork, and the child
 * reports only through its exit code, which the caller collects and passes to PeerResult.
 */
#include "SocketPeers.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Above 99, the highest byte count the child reports, so the two cannot be confused.
constexpr int kCannotConnect = 101;

} // namespace

namespace SocketPeers {

sockaddr_un SocketAddress(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min(size_t(path.size()), sizeof(address.sun_path) - 1));
    return address;
}

bool LeaveStaleSocket(const QString &strPath)
{
    const sockaddr_un address = SocketAddress(strPath.toLocal8Bit());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bBound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    // Closing does not remove the socket file, which is what makes it stale.
    if (fd >= 0)
        ::close(fd);
    return bBound;
}

pid_t StartOtherUsersPeer(const QString &strPath, const QByteArray &request, int nLimitS)
{
    // Built before the fork, because the conversion allocates memory.
    const sockaddr_un address = SocketAddress(strPath.toLocal8Bit());
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Only system calls from here on: the test process has threads.
    ::alarm(unsigned(nLimitS));
    // The user id goes last: without root the other two calls would fail.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(100);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        ::_exit(kCannotConnect);
    (void)!::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    char buffer[256];
    ssize_t nTotal = 0;
    ssize_t nRead;
    while ((nRead = ::read(fd, buffer, sizeof buffer)) > 0)
        nTotal += nRead;
    ::_exit(nTotal > 99 ? 99 : int(nTotal));
}

int PeerResult(int nStatus)
{
    // A child ended by its alarm dies of a signal and lands here.
    if (!WIFEXITED(nStatus))
        return -2;
    return WEXITSTATUS(nStatus) == kCannotConnect ? -1 : WEXITSTATUS(nStatus);
}

} // namespace SocketPeers
