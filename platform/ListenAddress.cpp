/*
 * Answers whether a port is occupied by trying the bind itself: a throwaway socket is bound to the
 * address in question, and the errno of a failed bind decides. The socket never listens and is
 * given up on return.
 */
#include "platform/ListenAddress.h"

#include "platform/AddressFamily.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

bool IsListenAddressTaken(unsigned nFamily, bool bAllInterfaces, uint16_t nPort)
{
    // With port 0 the kernel would pick a free port itself, so the bind would say nothing about a
    // given one.
    if (nPort == 0 || (nFamily != kFamilyV4 && nFamily != kFamilyV6))
        return false;
    const int nDomain = nFamily == kFamilyV4 ? AF_INET : AF_INET6;
    const CUniqueFd fd(::socket(nDomain, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.IsValid())
        return false;
    const int nOn = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    int nBind = 0;
    if (nFamily == kFamilyV4) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(nPort);
        addr.sin_addr.s_addr = htonl(bAllInterfaces ? INADDR_ANY : INADDR_LOOPBACK);
        nBind = ::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    } else {
        // As ssh binds its IPv6 listeners: apart from the IPv4 ones.
        ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &nOn, sizeof nOn);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(nPort);
        addr.sin6_addr = bAllInterfaces ? in6addr_any : in6addr_loopback;
        nBind = ::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    }
    // Any other failure, such as EACCES on a privileged port, counts as not taken. errno is read
    // here before fd is destroyed, so closing the socket cannot change the answer.
    return nBind != 0 && errno == EADDRINUSE;
}
