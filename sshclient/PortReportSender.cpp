#include "sshclient/PortReportSender.h"

#include "platform/UniqueFd.h"
#include "platform/WaitFor.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for events on fd until the deadline or fdWatch; true when fd is ready.
// Once the deadline has passed the report is given up unseen, ready or not.
bool WaitReady(int fd, short events, Clock::time_point deadline, int fdWatch)
{
    if (Clock::now() >= deadline)
        return false;
    SWaitFd item{fd, events};
    return WaitFor({&item, 1}, fdWatch, deadline) == EWaitEnd::Ready;
}

// The socket's name comes from the configuration file, and the folder it names
// may be another user's: only a listener of this user may learn the forwards.
bool ListenerIsThisUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

} // namespace

bool SendPortReport(const std::string &strSocketPath, const std::string &strReport, int nTimeoutMs,
                    int fdWatch)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (strSocketPath.empty() || strSocketPath.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, strSocketPath.data(), strSocketPath.size());

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    CUniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsValid())
        return false;
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return false; // no channel: the program asked for no reports
        if (!WaitReady(fd.Get(), POLLOUT, deadline, fdWatch))
            return false;
        int nError = 0;
        socklen_t len = sizeof nError;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &nError, &len) != 0 || nError != 0)
            return false;
    }
    if (!ListenerIsThisUser(fd.Get()))
        return false; // no channel: not the program that started the client
    for (;;) {
        const ssize_t n = ::send(fd.Get(), strReport.data(), strReport.size(), MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(strReport.size()))
            break;
        if (n >= 0 || (errno != EAGAIN && errno != EINTR))
            return false;
        if (!WaitReady(fd.Get(), POLLOUT, deadline, fdWatch))
            return false;
    }
    unsigned char reply[4];
    for (;;) {
        if (!WaitReady(fd.Get(), POLLIN, deadline, fdWatch))
            return false;
        const ssize_t n = ::recv(fd.Get(), reply, sizeof reply, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n != sizeof reply)
            return false;
        break;
    }
    const uint32_t nCount = uint32_t(reply[0]) | uint32_t(reply[1]) << 8 |
                            uint32_t(reply[2]) << 16 | uint32_t(reply[3]) << 24;
    return nCount == strReport.size();
}
