#include "platform/SockDiag.h"

#include "platform/UniqueFd.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// The answer comes in parts of at most one page each, or as large as the
// largest receive so far up to this size; a larger buffer takes several at once.
constexpr size_t kBufferSize = 32768;

// A filter costs twelve bytes a port; beyond this many ports the kernel sends
// every connection and the ports are picked here.
constexpr size_t kMaxFilteredPorts = 512;

// Where the counts end in tcp_info: an older kernel sends a shorter one.
constexpr size_t kCountsEnd = offsetof(tcp_info, tcpi_bytes_received) + sizeof(uint64_t);

constexpr uint32_t kConnectionStates =
    (1u << SockDiag::kTcpEstablished) | (1u << SockDiag::kTcpFinWait1) |
    (1u << SockDiag::kTcpFinWait2) | (1u << SockDiag::kTcpCloseWait) |
    (1u << SockDiag::kTcpLastAck) | (1u << SockDiag::kTcpClosing);

template <typename T>
void Append(std::vector<unsigned char> &aBytes, const T &value)
{
    const auto *pBytes = reinterpret_cast<const unsigned char *>(&value);
    aBytes.insert(aBytes.end(), pBytes, pBytes + sizeof value);
}

inet_diag_req_v2 DumpRequest(int nAddressFamily, uint32_t nStates, uint8_t nExtensions)
{
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<uint8_t>(nAddressFamily);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_ext = nExtensions;
    request.idiag_states = nStates;
    return request;
}

nlmsghdr DumpHeader(size_t nLength)
{
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(nLength);
    header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    return header;
}

// A filter that passes a socket whose local port is one of aSortedPorts. The
// kernel runs it from the start: a true test moves on by "yes" bytes, a false
// one by "no" bytes; it passes when it ends exactly at the end and drops when
// it jumps past it. Its check wants every operation on the chain of "yes"
// steps, so each port is a test that falls through to a jump to the end on a
// match and skips that jump otherwise; the last test's "no" leaps past the end.
std::vector<unsigned char> PortFilter(const std::vector<uint16_t> &aSortedPorts)
{
    constexpr uint8_t kTestLength = 2 * sizeof(inet_diag_bc_op);
    constexpr uint8_t kJumpLength = sizeof(inet_diag_bc_op);
    if (aSortedPorts.empty())
        return {};
    const size_t nLength = aSortedPorts.size() * (kTestLength + kJumpLength) - kJumpLength;
    std::vector<unsigned char> aFilter;
    for (size_t i = 0; i < aSortedPorts.size(); ++i) {
        Append(aFilter, inet_diag_bc_op{INET_DIAG_BC_S_EQ, kTestLength,
                                        uint16_t(kTestLength + kJumpLength)});
        Append(aFilter, inet_diag_bc_op{0, 0, aSortedPorts[i]});
        if (i + 1 < aSortedPorts.size()) {
            const size_t nToEnd = nLength - aFilter.size();
            Append(aFilter, inet_diag_bc_op{INET_DIAG_BC_JMP, kJumpLength, uint16_t(nToEnd)});
        }
    }
    return aFilter;
}

std::vector<unsigned char> ConnectionsRequest(int nAddressFamily,
                                              const std::vector<uint16_t> &aSortedPorts)
{
    std::vector<unsigned char> aFilter;
    if (aSortedPorts.size() <= kMaxFilteredPorts)
        aFilter = PortFilter(aSortedPorts);
    const size_t nAttribute = aFilter.empty() ? 0 : NLA_HDRLEN + aFilter.size();
    const size_t nLength = NLMSG_HDRLEN + sizeof(inet_diag_req_v2) + nAttribute;
    std::vector<unsigned char> aRequest;
    aRequest.reserve(nLength);
    Append(aRequest, DumpHeader(nLength));
    Append(aRequest, DumpRequest(nAddressFamily, kConnectionStates, 1u << (INET_DIAG_INFO - 1)));
    if (!aFilter.empty()) {
        nlattr attribute{};
        attribute.nla_len = static_cast<uint16_t>(nAttribute);
        attribute.nla_type = INET_DIAG_REQ_BYTECODE;
        Append(aRequest, attribute);
        aRequest.insert(aRequest.end(), aFilter.begin(), aFilter.end());
    }
    return aRequest;
}

bool SendRequest(int fd, const std::vector<unsigned char> &aRequest)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t nSent;
    do {
        nSent = ::sendto(fd, aRequest.data(), aRequest.size(), 0,
                         reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
    } while (nSent < 0 && errno == EINTR);
    return nSent == static_cast<ssize_t>(aRequest.size());
}

// Walks the messages of one datagram, calling onSocket(diag, attributes) for each
// socket the kernel tells of, attributes being the bytes after the socket's
// fixed fields inside its own message.
template <typename OnSocket>
SockDiag::DatagramResult WalkDatagram(std::span<const unsigned char> datagram, OnSocket onSocket)
{
    using SockDiag::DatagramResult;
    size_t nAt = 0;
    while (datagram.size() - nAt >= sizeof(nlmsghdr)) {
        const size_t nLeft = datagram.size() - nAt;
        nlmsghdr header;
        std::memcpy(&header, datagram.data() + nAt, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > nLeft)
            return DatagramResult::Malformed;
        if (header.nlmsg_type == NLMSG_ERROR || (header.nlmsg_flags & NLM_F_DUMP_INTR))
            return DatagramResult::Malformed;
        if (header.nlmsg_type == NLMSG_DONE) {
            // The dump's own result follows; a negative one is a failed dump.
            int nError = 0;
            if (header.nlmsg_len >= NLMSG_LENGTH(sizeof nError))
                std::memcpy(&nError, datagram.data() + nAt + NLMSG_HDRLEN, sizeof nError);
            return nError < 0 ? DatagramResult::Malformed : DatagramResult::Done;
        }
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            inet_diag_msg diag;
            std::memcpy(&diag, datagram.data() + nAt + NLMSG_HDRLEN, sizeof diag);
            const size_t nFixed = NLMSG_LENGTH(NLMSG_ALIGN(sizeof diag));
            const std::span<const unsigned char> attributes =
                header.nlmsg_len > nFixed
                    ? datagram.subspan(nAt + nFixed, header.nlmsg_len - nFixed)
                    : std::span<const unsigned char>();
            if (!onSocket(diag, attributes))
                return DatagramResult::Malformed;
        }
        nAt += std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), nLeft);
    }
    return DatagramResult::More;
}

// Finds the tcp_info among a socket's attributes and takes its counts. False
// when an attribute's length does not fit; a missing or short tcp_info leaves
// the connection without counts.
bool TakeCounts(std::span<const unsigned char> attributes, SockDiag::CTcpConnection &connection)
{
    size_t nAt = 0;
    while (attributes.size() - nAt >= sizeof(nlattr)) {
        const size_t nLeft = attributes.size() - nAt;
        nlattr attribute;
        std::memcpy(&attribute, attributes.data() + nAt, sizeof attribute);
        if (attribute.nla_len < sizeof(nlattr) || attribute.nla_len > nLeft)
            return false;
        const size_t nPayload = attribute.nla_len - NLA_HDRLEN;
        if ((attribute.nla_type & NLA_TYPE_MASK) == INET_DIAG_INFO && nPayload >= kCountsEnd) {
            const unsigned char *pInfo = attributes.data() + nAt + NLA_HDRLEN;
            std::memcpy(&connection.nBytesAcked, pInfo + offsetof(tcp_info, tcpi_bytes_acked),
                        sizeof connection.nBytesAcked);
            std::memcpy(&connection.nBytesReceived, pInfo + offsetof(tcp_info, tcpi_bytes_received),
                        sizeof connection.nBytesReceived);
            connection.bCounted = true;
        }
        nAt += std::min<size_t>(NLA_ALIGN(attribute.nla_len), nLeft);
    }
    return true;
}

// Receives the parts of a dump until its end, handing each to parseDatagram.
template <typename ParseDatagram>
bool ReceiveDump(int fd, ParseDatagram parseDatagram)
{
    alignas(nlmsghdr) static thread_local unsigned char buffer[kBufferSize];
    // The kernel makes each part of a dump as it is received: no receive waits
    // for anything but the kernel itself.
    for (;;) {
        // With MSG_TRUNC the length is the datagram's own, also when it did not fit.
        const ssize_t nReceived = ::recv(fd, buffer, sizeof buffer, MSG_TRUNC);
        if (nReceived < 0 && errno == EINTR)
            continue;
        if (nReceived <= 0 || size_t(nReceived) > sizeof buffer)
            return false;
        switch (parseDatagram(std::span<const unsigned char>(buffer, size_t(nReceived)))) {
        case SockDiag::DatagramResult::More:
            break;
        case SockDiag::DatagramResult::Done:
            return true;
        case SockDiag::DatagramResult::Malformed:
            return false;
        }
    }
}

} // namespace

bool SockDiag::IsConnectionState(uint8_t nState)
{
    return nState < 32 && (kConnectionStates & (1u << nState)) != 0;
}

bool SockDiag::ReadTcpListeners(int nAddressFamily, std::vector<CTcpListener> &aListeners)
{
    const CUniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    std::vector<unsigned char> aRequest;
    Append(aRequest, DumpHeader(NLMSG_HDRLEN + sizeof(inet_diag_req_v2)));
    Append(aRequest, DumpRequest(nAddressFamily, 1u << kTcpListen, 0));
    if (!socket.IsValid() || !SendRequest(socket.Get(), aRequest))
        return false;
    std::vector<CTcpListener> aFound;
    const bool bRead = ReceiveDump(socket.Get(), [&](std::span<const unsigned char> datagram) {
        return WalkDatagram(
            datagram, [&](const inet_diag_msg &diag, std::span<const unsigned char>) {
                if (diag.idiag_state == kTcpListen)
                    aFound.push_back({ntohs(diag.id.idiag_sport), diag.idiag_inode});
                return true;
            });
    });
    if (bRead)
        aListeners.insert(aListeners.end(), aFound.begin(), aFound.end());
    return bRead;
}

SockDiag::DatagramResult
SockDiag::ParseConnectionsDatagram(std::span<const unsigned char> datagram,
                                   const std::vector<uint16_t> &aSortedPorts,
                                   std::vector<CTcpConnection> &aFound)
{
    return WalkDatagram(datagram, [&](const inet_diag_msg &diag,
                                      std::span<const unsigned char> attributes) {
        CTcpConnection connection;
        connection.nLocalPort = ntohs(diag.id.idiag_sport);
        // The kernel filtered already where it could; this also holds when it
        // did not, or sent more than it was asked.
        if (!IsConnectionState(diag.idiag_state) ||
            !std::binary_search(aSortedPorts.begin(), aSortedPorts.end(), connection.nLocalPort))
            return true;
        connection.nInode = diag.idiag_inode;
        connection.nCookie =
            uint64_t(diag.id.idiag_cookie[0]) | (uint64_t(diag.id.idiag_cookie[1]) << 32);
        connection.nState = diag.idiag_state;
        if (!TakeCounts(attributes, connection))
            return false;
        aFound.push_back(connection);
        return true;
    });
}

bool SockDiag::ReadTcpConnections(int nAddressFamily, const std::vector<uint16_t> &aLocalPorts,
                                  std::vector<CTcpConnection> &aConnections)
{
    std::vector<uint16_t> aPorts(aLocalPorts);
    std::sort(aPorts.begin(), aPorts.end());
    aPorts.erase(std::unique(aPorts.begin(), aPorts.end()), aPorts.end());
    if (aPorts.empty())
        return true;
    const CUniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!socket.IsValid() || !SendRequest(socket.Get(), ConnectionsRequest(nAddressFamily, aPorts)))
        return false;
    std::vector<CTcpConnection> aFound;
    if (!ReceiveDump(socket.Get(), [&](std::span<const unsigned char> datagram) {
            return ParseConnectionsDatagram(datagram, aPorts, aFound);
        }))
        return false;
    aConnections.insert(aConnections.end(), aFound.begin(), aFound.end());
    return true;
}
