/*
 * Occupies loopback ports with real sockets, so that a client's own bind to the same port fails.
 * Both ways of holding begin each try with Release, gather their sockets in m_aFds and leave the
 * held port in m_nPort. Listen does the common work and adds to both only on success. A try that
 * fails halfway leaves its sockets in the list, where the next Release closes them.
 */
#include "PortHolder.h"

#include "LoopbackSshd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool CPortHolder::Hold()
{
    // The IPv4 port is chosen by the kernel; ::1 may then be taken by someone
    // else, so a few ports are tried.
    for (int nTry = 0; nTry < 20; ++nTry) {
        Release();
        if (!Listen(AF_INET, 0))
            return false;
        // Listen has just stored the kernel's IPv4 choice in m_nPort, so ::1 is asked for the same
        // number.
        if (Listen(AF_INET6, m_nPort))
            return true;
        // No ::1 on this machine: the client cannot bind it either.
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_loopback;
        // The port in addr is 0, so a port already in use cannot be why this bind fails.
        const bool bNoIpv6 =
            fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0;
        if (fd >= 0)
            ::close(fd);
        if (bNoIpv6)
            return true;
    }
    Release();
    return false;
}

bool CPortHolder::HoldIPv4Only(bool bConnection)
{
    Release();
    const int fd6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr6{};
    addr6.sin6_family = AF_INET6;
    addr6.sin6_addr = in6addr_loopback;
    const bool bIpv6 =
        fd6 >= 0 && ::bind(fd6, reinterpret_cast<sockaddr *>(&addr6), sizeof addr6) == 0;
    if (fd6 >= 0)
        ::close(fd6);
    if (!bIpv6)
        return false;
    for (int nTry = 0; nTry < 20; ++nTry) {
        Release();
        const uint16_t nPort = FreeLoopbackPort();
        if (!bConnection) {
            if (Listen(AF_INET, nPort))
                return true;
            continue;
        }
        // The far end: a listener on a port the kernel chooses.
        if (!Listen(AF_INET, 0))
            return false;
        // m_nPort is the far listener's port here and must be copied before it is overwritten
        // below.
        sockaddr_in far{};
        far.sin_family = AF_INET;
        far.sin_port = htons(m_nPort);
        far.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in near = far;
        near.sin_port = htons(nPort);
        // Listed before bind and connect, so that Release closes it if either fails.
        if (fd >= 0)
            m_aFds.push_back(fd);
        // Binding first fixes the local port; connect then succeeds without an accept, as the
        // listener's backlog takes the connection.
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&near), sizeof near) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr *>(&far), sizeof far) == 0) {
            m_nPort = nPort;
            return true;
        }
    }
    Release();
    return false;
}

void CPortHolder::Release()
{
    for (int fd : m_aFds)
        ::close(fd);
    // Emptied so that a second Release cannot close descriptor numbers reused since.
    m_aFds.clear();
    m_nPort = 0;
}

bool CPortHolder::Listen(int nFamily, uint16_t nPort)
{
    const int fd = ::socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (nFamily == AF_INET) {
        auto *pAddr = reinterpret_cast<sockaddr_in *>(&storage);
        pAddr->sin_family = AF_INET;
        pAddr->sin_port = htons(nPort);
        pAddr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *pAddr;
    } else {
        auto *pAddr = reinterpret_cast<sockaddr_in6 *>(&storage);
        pAddr->sin6_family = AF_INET6;
        pAddr->sin6_port = htons(nPort);
        pAddr->sin6_addr = in6addr_loopback;
        len = sizeof *pAddr;
    }
    auto *pAddr = reinterpret_cast<sockaddr *>(&storage);
    if (::bind(fd, pAddr, len) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, pAddr, &len) != 0) {
        ::close(fd);
        return false;
    }
    // For nPort 0 this is the port the kernel chose, as getsockname has overwritten storage.
    m_nPort = ntohs(nFamily == AF_INET ? reinterpret_cast<sockaddr_in *>(pAddr)->sin_port
                                       : reinterpret_cast<sockaddr_in6 *>(pAddr)->sin6_port);
    m_aFds.push_back(fd);
    return true;
}
