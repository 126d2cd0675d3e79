/*
 * Sends data through a SOCKS5 proxy on the loopback interface and collects what the far end
 * echoes. Socks5Echo connects, lets Handshake negotiate the tunnel, then uses the same socket for
 * the payload, since the proxy only relays bytes after a successful reply. Failures travel as
 * text: an empty reason means go on. One deadline, fixed at the start, is shared by the reads, so
 * a slow handshake leaves less time for the echo.
 */
#include "Socks5Client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Stops at 0 because poll takes a negative timeout as a wait without end. At 0 poll still reports
// data that has already arrived.
int MsLeft(Clock::time_point deadline)
{
    const auto n =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return n > 0 ? int(n) : 0;
}

bool SendAll(int fd, const std::string &strData)
{
    size_t nSent = 0;
    while (nSent < strData.size()) {
        // send may take only part of the data, so the loop goes on from nSent. MSG_NOSIGNAL turns
        // a closed peer into an error return; otherwise SIGPIPE could end the test process.
        const ssize_t n = ::send(fd, strData.data() + nSent, strData.size() - nSent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nSent += size_t(n);
    }
    return true;
}

// Reads until strOut holds nWanted bytes; false on the end of the stream, an
// error or the deadline.
bool ReadUpTo(int fd, size_t nWanted, std::string &strOut, Clock::time_point deadline)
{
    char buffer[4096];
    while (strOut.size() < nWanted) {
        pollfd pfd{fd, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, MsLeft(deadline));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0)
            return false;
        // Asks for no more than is missing, so bytes past nWanted stay in the socket for the next
        // read.
        const size_t nAsk = std::min(sizeof buffer, nWanted - strOut.size());
        const ssize_t n = ::recv(fd, buffer, nAsk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        strOut.append(buffer, size_t(n));
    }
    return true;
}

// The handshake on a connected socket; "" when the proxy connected the target.
std::string Handshake(int fd, uint16_t nTargetPort, Clock::time_point deadline)
{
    // Version 5, one method offered: 0, no authentication.
    if (!SendAll(fd, std::string("\x05\x01\x00", 3)))
        return "cannot send the greeting";
    std::string strChoice;
    if (!ReadUpTo(fd, 2, strChoice, deadline))
        return "no method choice";
    if (strChoice != std::string("\x05\x00", 2))
        return "method refused";

    // CONNECT, reserved byte, address type 1 (IPv4) 127.0.0.1, port in network order.
    std::string strRequest("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
    strRequest += char(nTargetPort >> 8);
    strRequest += char(nTargetPort & 0xff);
    if (!SendAll(fd, strRequest))
        return "cannot send the request";
    std::string strReply;
    if (!ReadUpTo(fd, 5, strReply, deadline))
        return "no reply";
    if (strReply[0] != '\x05' || strReply[1] != '\x00')
        return "request refused with code " + std::to_string(uint8_t(strReply[1]));
    // The bound address: 4 bytes (IPv4), 16 (IPv6) or a length-prefixed name,
    // then the port; the fifth byte read is its first byte or its length.
    size_t nAddress = 0;
    switch (strReply[3]) {
    case '\x01':
        nAddress = 4;
        break;
    case '\x04':
        nAddress = 16;
        break;
    case '\x03':
        // One length byte plus the name: a length of 9 gives 10, and the whole reply is 4 + 10 + 2
        // = 16 bytes. The cast keeps lengths above 127 from turning negative where char is signed.
        nAddress = 1 + uint8_t(strReply[4]);
        break;
    default:
        return "unknown address type in the reply";
    }
    // nWanted is a total and 5 bytes are already held, so IPv4 reads 5 more to reach 10. A tail
    // left unread would be taken for echoed data.
    if (!ReadUpTo(fd, 4 + nAddress + 2, strReply, deadline))
        return "reply cut short";
    return {};
}

} // namespace

std::string Socks5Echo(uint16_t nSocksPort, uint16_t nTargetPort, const std::string &strData,
                       std::string *pstrWhy, int nTimeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nSocksPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string strWhy;
    std::string strBack;
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        strWhy = "cannot connect to the proxy";
    else
        strWhy = Handshake(fd, nTargetPort, deadline);
    // Empty strData sends and awaits nothing, so only the empty reason tells that success from a
    // failure.
    if (strWhy.empty()) {
        if (!SendAll(fd, strData))
            strWhy = "cannot send the data";
        else if (!ReadUpTo(fd, strData.size(), strBack, deadline))
            strWhy = "the data did not all come back";
    }
    if (fd >= 0)
        ::close(fd);
    if (pstrWhy)
        *pstrWhy = strWhy;
    return strBack;
}
