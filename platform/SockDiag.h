#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The kernel's socket diagnostics (netlink sock_diag). The text tables in
// /proc/net walk every established socket of the host, and walk them again for
// each piece a reader takes; this asks the kernel for the sockets wanted alone.
namespace SockDiag {

// The kernel's TCP state numbers, as the answers carry them.
enum : uint8_t
{
    kTcpEstablished = 1,
    kTcpFinWait1 = 4,
    kTcpFinWait2 = 5,
    kTcpTimeWait = 6,
    kTcpCloseWait = 8,
    kTcpLastAck = 9,
    kTcpListen = 10,
    kTcpClosing = 11,
};

struct CTcpListener
{
    uint16_t nPort;
    uint64_t nInode;
};

// Appends the TCP listeners of nAddressFamily (AF_INET or AF_INET6) to
// aListeners. False, with aListeners as it was, when the kernel does not
// answer (no netlink, no such family, a malformed answer).
bool ReadTcpListeners(int nAddressFamily, std::vector<CTcpListener> &aListeners);

// One TCP connection as the kernel tells it, with the byte counts of its
// tcp_info. The counts run from the socket's start and include one for a FIN
// once it is acknowledged (sent) or taken in (received).
struct CTcpConnection
{
    uint16_t nLocalPort = 0;
    uint64_t nInode = 0;      // 0 once no process holds the socket (closed, still closing)
    uint64_t nCookie = 0;     // the kernel's name for the socket, the same at every read
    uint8_t nState = 0;       // the kernel's TCP state number (TCP_ESTABLISHED ...)
    bool bCounted = false;    // false when the kernel sent no tcp_info long enough for the counts
    uint64_t nBytesAcked = 0; // tcpi_bytes_acked: sent and acknowledged by the peer
    uint64_t nBytesReceived = 0; // tcpi_bytes_received
};

// The states of a connection that carries or has carried data: established and
// the closing ones. Not listeners, not handshakes, not TIME_WAIT (which the
// kernel keeps without a holder or counts).
bool IsConnectionState(uint8_t nState);

// Appends the TCP connections of nAddressFamily in a connection state whose
// local port is one of aLocalPorts. Nothing is asked for no port. False, with
// aConnections as it was, when the kernel does not answer or the answer does
// not parse.
bool ReadTcpConnections(int nAddressFamily, const std::vector<uint16_t> &aLocalPorts,
                        std::vector<CTcpConnection> &aConnections);

enum class DatagramResult
{
    More,     // parsed; the answer goes on in the next datagram
    Done,     // parsed up to the end of the answer
    Malformed // an error from the kernel, or bytes that do not form messages
};

// One received datagram of the answer to ReadTcpConnections: appends to
// aFound the connections in a connection state on a port of aSortedPorts
// (ascending). Reads nothing outside datagram; what is appended before Malformed
// is to be dropped. Public so that tests can hand it broken answers.
DatagramResult ParseConnectionsDatagram(std::span<const unsigned char> datagram,
                                        const std::vector<uint16_t> &aSortedPorts,
                                        std::vector<CTcpConnection> &aFound);

} // namespace SockDiag
