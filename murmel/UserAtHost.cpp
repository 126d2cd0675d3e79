#include "murmel/UserAtHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace {

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

bool IsAddressChar(char c)
{
    return IsNameChar(c) || c == ':';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// What may stand right before a user: the start, a blank, or the opening
// punctuation of ssh's and people's wordings.
bool OpensAccount(char c)
{
    return IsBlank(c) || c == '(' || c == '\'' || c == '"' || c == '<' || c == ',';
}

// What may stand right after a host.
bool ClosesAccount(char c)
{
    return IsBlank(c) || c == ')' || c == '\'' || c == '"' || c == '>' || c == ',';
}

bool IsIpv6Literal(const QByteArray &text, in6_addr *pAddress = nullptr)
{
    if (text.isEmpty() || text.size() >= INET6_ADDRSTRLEN)
        return false;
    // A copy, because text need not end in a zero byte.
    const std::string strText(text.constData(), size_t(text.size()));
    in6_addr address;
    if (::inet_pton(AF_INET6, strText.c_str(), &address) != 1)
        return false;
    if (pAddress)
        *pAddress = address;
    return true;
}

// The host that starts at text[nStart], and where it ends; nothing when the
// host is glued to more host characters or is not a whole address.
std::optional<QByteArray> ReadHost(const QByteArray &text, qsizetype nStart)
{
    const qsizetype nSize = text.size();
    QByteArray host;
    qsizetype nEnd = nStart;
    if (nStart < nSize && text[nStart] == '[') {
        const qsizetype nClose = text.indexOf(']', nStart + 1);
        if (nClose < 0)
            return std::nullopt;
        host = text.mid(nStart + 1, nClose - nStart - 1);
        if (!IsIpv6Literal(host))
            return std::nullopt;
        nEnd = nClose + 1;
    } else {
        while (nEnd < nSize && IsAddressChar(text[nEnd]))
            ++nEnd;
        // "for joe@bank: " ends its sentence with the colon; a colon followed by
        // more text is part of the host.
        if (nEnd > nStart && text[nEnd - 1] == ':' && (nEnd == nSize || IsBlank(text[nEnd])) &&
            !IsIpv6Literal(text.mid(nStart, nEnd - nStart)))
            --nEnd;
        host = text.mid(nStart, nEnd - nStart);
        if (host.isEmpty() || (host.contains(':') && !IsIpv6Literal(host)))
            return std::nullopt;
    }
    if (nEnd < nSize && text[nEnd] != ':' && !ClosesAccount(text[nEnd]))
        return std::nullopt;
    if (nEnd < nSize && text[nEnd] == ':' && nEnd + 1 < nSize && !IsBlank(text[nEnd + 1]))
        return std::nullopt;
    return host;
}

} // namespace

std::optional<CUserAtHost> CUserAtHost::Parse(const QByteArray &text)
{
    const qsizetype nAt = text.indexOf('@');
    if (nAt <= 0)
        return std::nullopt;
    qsizetype nUser = nAt;
    while (nUser > 0 && IsNameChar(text[nUser - 1]))
        --nUser;
    if (nUser == nAt || (nUser > 0 && !OpensAccount(text[nUser - 1])))
        return std::nullopt;
    std::optional<QByteArray> host = ReadHost(text, nAt + 1);
    if (!host)
        return std::nullopt;
    return CUserAtHost(text.mid(nUser, nAt - nUser), *host);
}

bool CUserAtHost::SameAccount(const CUserAtHost &other) const
{
    if (m_user != other.m_user)
        return false;
    in6_addr mine;
    in6_addr theirs;
    const bool bMineIpv6 = IsIpv6Literal(m_host, &mine);
    const bool bTheirsIpv6 = IsIpv6Literal(other.m_host, &theirs);
    if (bMineIpv6 || bTheirsIpv6)
        return bMineIpv6 && bTheirsIpv6 && std::memcmp(&mine, &theirs, sizeof mine) == 0;
    return m_host.compare(other.m_host, Qt::CaseInsensitive) == 0;
}
