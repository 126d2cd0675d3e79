#include "platform/SockDiag.h"

#include "platform/UniqueFd.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned kTcpListen = 10; // TCP_LISTEN of the kernel's state numbers

// The answer comes in parts of at most one page each; a larger buffer takes
// several at once.
constexpr size_t kBufferSize = 32768;

bool SendRequest(int fd, int nAddressFamily)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<uint8_t>(nAddressFamily);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << kTcpListen;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t nSent;
    do {
        nSent = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel),
                         sizeof kernel);
    } while (nSent < 0 && errno == EINTR);
    return nSent == static_cast<ssize_t>(sizeof message);
}

} // namespace

bool SockDiag::ReadTcpListeners(int nAddressFamily, std::vector<CTcpListener> &aListeners)
{
    const CUniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!socket.IsValid() || !SendRequest(socket.Get(), nAddressFamily))
        return false;
    std::vector<CTcpListener> aFound;
    alignas(nlmsghdr) static thread_local char buffer[kBufferSize];
    // The kernel makes each part of a dump as it is received: no receive waits
    // for anything but the kernel itself.
    for (;;) {
        const ssize_t nReceived = ::recv(socket.Get(), buffer, sizeof buffer, 0);
        if (nReceived < 0 && errno == EINTR)
            continue;
        if (nReceived <= 0)
            return false;
        size_t nLeft = static_cast<size_t>(nReceived);
        for (size_t nAt = 0; nLeft >= sizeof(nlmsghdr);) {
            nlmsghdr header;
            std::memcpy(&header, buffer + nAt, sizeof header);
            if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > nLeft)
                return false;
            if (header.nlmsg_type == NLMSG_DONE) {
                aListeners.insert(aListeners.end(), aFound.begin(), aFound.end());
                return true;
            }
            if (header.nlmsg_type == NLMSG_ERROR)
                return false;
            if (header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                inet_diag_msg diag;
                std::memcpy(&diag, buffer + nAt + NLMSG_HDRLEN, sizeof diag);
                if (diag.idiag_state == kTcpListen)
                    aFound.push_back({ntohs(diag.id.idiag_sport), diag.idiag_inode});
            }
            const size_t nStep = NLMSG_ALIGN(header.nlmsg_len);
            if (nStep >= nLeft)
                break;
            nAt += nStep;
            nLeft -= nStep;
        }
    }
}
