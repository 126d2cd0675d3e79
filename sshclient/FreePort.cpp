#include "sshclient/FreePort.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

constexpr int kMaxRounds = 32;

struct CAddrInfoList
{
    addrinfo *p = nullptr;
    ~CAddrInfoList()
    {
        if (p)
            ::freeaddrinfo(p);
    }
};

// The addresses ssh listens on for a local forward: without an address (or with
// "localhost") the loopback addresses, with "*" every interface, else the
// address as named.
bool Resolve(const std::string &strAddress, CAddrInfoList &list)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const char *pszNode = strAddress.c_str();
    if (strAddress.empty() || strAddress == "localhost") {
        pszNode = nullptr;
    } else if (strAddress == "*") {
        pszNode = nullptr;
        hints.ai_flags = AI_PASSIVE;
    }
    return ::getaddrinfo(pszNode, "0", &hints, &list.p) == 0;
}

void SetPort(sockaddr_storage &addr, uint16_t nPort)
{
    if (addr.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in &>(addr).sin_port = htons(nPort);
    else if (addr.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 &>(addr).sin6_port = htons(nPort);
}

uint16_t BoundPort(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in &>(addr).sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6 &>(addr).sin6_port);
}

enum class EBind
{
    Bound,
    InUse,
    Unavailable, // this address cannot be used at all here; ssh passes over it too
};

EBind BindOne(const addrinfo *pInfo, uint16_t nPort, std::vector<CUniqueFd> &aHeld,
              uint16_t &nBound)
{
    CUniqueFd fd(::socket(pInfo->ai_family, pInfo->ai_socktype | SOCK_CLOEXEC, 0));
    if (!fd.IsValid())
        return EBind::Unavailable;
    if (pInfo->ai_family == AF_INET6) {
        // As ssh binds its IPv6 listeners: apart from the IPv4 ones.
        const int nOn = 1;
        ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &nOn, sizeof nOn);
    }
    sockaddr_storage addr{};
    std::memcpy(&addr, pInfo->ai_addr, pInfo->ai_addrlen);
    SetPort(addr, nPort);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr *>(&addr), pInfo->ai_addrlen) != 0)
        return errno == EADDRINUSE ? EBind::InUse : EBind::Unavailable;
    nBound = BoundPort(fd.Get());
    aHeld.push_back(std::move(fd));
    return nBound != 0 ? EBind::Bound : EBind::Unavailable;
}

} // namespace

CFreePort ChooseFreePort(const std::string &strListenAddress)
{
    CAddrInfoList list;
    if (!Resolve(strListenAddress, list))
        return {};
    for (int nRound = 0; nRound < kMaxRounds; ++nRound) {
        std::vector<CUniqueFd> aHeld; // released together once the port is known
        CFreePort result;
        bool bInUse = false;
        for (const addrinfo *p = list.p; p && !bInUse; p = p->ai_next) {
            if (p->ai_family != AF_INET && p->ai_family != AF_INET6)
                continue;
            uint16_t nBound = 0;
            switch (BindOne(p, result.nPort, aHeld, nBound)) {
            case EBind::Bound:
                result.nPort = nBound;
                result.nFamilies |= p->ai_family == AF_INET ? kFamilyV4 : kFamilyV6;
                break;
            case EBind::InUse:
                bInUse = true; // taken on another of the addresses: choose again
                break;
            case EBind::Unavailable:
                break;
            }
        }
        if (!bInUse)
            return result;
    }
    return {};
}
