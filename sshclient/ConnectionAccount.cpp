/*
 * Decides whether two user and host pairs mean the same account, and turns a connection's host
 * list into one string and back. Both account checks rest on SameHostName, which also keeps the
 * list free of duplicates as hosts are added. ParseHostsValue returns plain names, so duplicates
 * in its input go only once the names pass through the constructor.
 */
#include "sshclient/ConnectionAccount.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <strings.h>

namespace {

// An IPv6 literal, bare or in brackets; false for anything else.
bool ReadIpv6(std::string_view text, in6_addr &address)
{
    // An alias such as "[bank]:2222" does not end in a bracket, so it stays whole and is compared
    // as text.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return false;
    const std::string strText(text); // inet_pton wants a terminated string
    return ::inet_pton(AF_INET6, strText.c_str(), &address) == 1;
}

} // namespace

bool SameHostName(std::string_view a, std::string_view b)
{
    in6_addr addressA;
    in6_addr addressB;
    const bool bIpv6A = ReadIpv6(a, addressA);
    const bool bIpv6B = ReadIpv6(b, addressB);
    // Once either side is an IPv6 literal, text no longer counts: "::1" equals
    // "[0:0:0:0:0:0:0:1]", but a literal never equals a name.
    if (bIpv6A || bIpv6B)
        return bIpv6A && bIpv6B && std::memcmp(&addressA, &addressB, sizeof addressA) == 0;
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

CConnectionAccount::CConnectionAccount(std::string strUser, std::vector<std::string> aHosts)
    : m_strUser(std::move(strUser))
{
    for (const std::string &strHost : aHosts)
        AddHost(strHost);
}

bool CConnectionAccount::Owns(const CNamedAccount &account) const
{
    // Without a user nothing is owned, not even an account whose user is empty too.
    return !m_strUser.empty() && account.strUser == m_strUser &&
           std::any_of(m_aHosts.begin(), m_aHosts.end(), [&](const std::string &strHost) {
               return SameHostName(strHost, account.strHost);
           });
}

bool CConnectionAccount::Same(const CNamedAccount &a, const CNamedAccount &b)
{
    return a.strUser == b.strUser && SameHostName(a.strHost, b.strHost);
}

void CConnectionAccount::AddHost(std::string_view host)
{
    // The first spelling stays: after "Bank", "bank" is dropped.
    if (host.empty() || std::any_of(m_aHosts.begin(), m_aHosts.end(),
                                    [&](const std::string &s) { return SameHostName(s, host); }))
        return;
    m_aHosts.emplace_back(host);
}

std::string CConnectionAccount::HostsValue() const
{
    std::string strValue;
    for (const std::string &strHost : m_aHosts) {
        if (!strValue.empty())
            strValue += ' ';
        strValue += strHost;
    }
    return strValue;
}

std::vector<std::string> CConnectionAccount::ParseHostsValue(std::string_view value)
{
    std::vector<std::string> aHosts;
    while (!value.empty()) {
        const size_t nBlank = value.find(' ');
        // A blank at the front means an empty piece, so "a  b" gives just "a" and "b".
        if (nBlank != 0)
            aHosts.emplace_back(value.substr(0, nBlank));
        if (nBlank == std::string_view::npos)
            break;
        value.remove_prefix(nBlank + 1);
    }
    return aHosts;
}
