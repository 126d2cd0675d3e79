/*
 * Wraps plain socket calls so that a test can build a TCP connection inside one process and push a
 * known amount of data through it. The usual path is Listen, which reports the port the kernel
 * picked, then Connect to that port, then Accept on the listener. Descriptors come back as
 * CUniqueFd objects, invalid on failure, while the transfer helpers take raw descriptors and leave
 * them open.
 */
#include "LoopbackTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Returns the length that bind and connect need, which differs between the two families. A family
// other than AF_INET6 is treated as IPv4.
socklen_t LoopbackAddress(int nFamily, uint16_t nPort, sockaddr_storage &address)
{
    address = {};
    if (nFamily == AF_INET6) {
        auto *pAddress = reinterpret_cast<sockaddr_in6 *>(&address);
        pAddress->sin6_family = AF_INET6;
        pAddress->sin6_addr = in6addr_loopback;
        pAddress->sin6_port = htons(nPort);
        return sizeof(sockaddr_in6);
    }
    auto *pAddress = reinterpret_cast<sockaddr_in *>(&address);
    pAddress->sin_family = AF_INET;
    pAddress->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pAddress->sin_port = htons(nPort);
    return sizeof(sockaddr_in);
}

} // namespace

CUniqueFd LoopbackTcp::Listen(int nFamily, uint16_t &nPort)
{
    CUniqueFd fd(::socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.IsValid())
        return fd;
    sockaddr_storage address;
    // Port 0 asks the kernel for a free port. getsockname then overwrites address with the number
    // chosen, so nPort can be read only after it.
    socklen_t nLength = LoopbackAddress(nFamily, 0, address);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr *>(&address), nLength) != 0 ||
        ::listen(fd.Get(), 8) != 0 ||
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr *>(&address), &nLength) != 0)
        return CUniqueFd();
    nPort = ntohs(nFamily == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                                      : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    return fd;
}

CUniqueFd LoopbackTcp::Connect(int nFamily, uint16_t nPort)
{
    CUniqueFd fd(::socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage address;
    const socklen_t nLength = LoopbackAddress(nFamily, nPort, address);
    if (fd.IsValid() && ::connect(fd.Get(), reinterpret_cast<sockaddr *>(&address), nLength) != 0)
        fd.Reset();
    return fd;
}

CUniqueFd LoopbackTcp::Accept(int fdListener)
{
    int fd;
    do {
        fd = ::accept4(fdListener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return CUniqueFd(fd);
}

bool LoopbackTcp::SendBytes(int fd, size_t nCount)
{
    const std::vector<char> aChunk(4096, 'x');
    while (nCount > 0) {
        const size_t nWant = nCount < aChunk.size() ? nCount : aChunk.size();
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE would end
        // the test process. A send may take less than asked, so only n is subtracted: 5000 bytes
        // go out as 4096 and then 904 when each send is complete.
        const ssize_t n = ::send(fd, aChunk.data(), nWant, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nCount -= size_t(n);
    }
    return true;
}

bool LoopbackTcp::ReceiveBytes(int fd, size_t nCount)
{
    std::vector<char> aChunk(4096);
    while (nCount > 0) {
        const size_t nWant = nCount < aChunk.size() ? nCount : aChunk.size();
        const ssize_t n = ::recv(fd, aChunk.data(), nWant, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nCount -= size_t(n);
    }
    return true;
}

bool LoopbackTcp::ReceiveEnd(int fd)
{
    char c;
    ssize_t n;
    do {
        // Blocks until something arrives. A leftover byte gives false, and so does an error such
        // as a reset.
        n = ::recv(fd, &c, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

uint64_t LoopbackTcp::InodeOf(int fd)
{
    struct stat status;
    // A descriptor that is open but no socket also gives 0, so a file's inode is not taken for a
    // socket's.
    if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
        return 0;
    return status.st_ino;
}

bool LoopbackTcp::Ipv6Usable()
{
    uint16_t nPort = 0;
    return LoopbackTcp::Listen(AF_INET6, nPort).IsValid();
}
