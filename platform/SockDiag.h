#pragma once

#include <cstdint>
#include <vector>

// The kernel's socket diagnostics (netlink sock_diag), asked for the TCP
// listeners only. The text tables in /proc/net walk every established socket
// of the host, and walk them again for each piece a reader takes; this asks
// the kernel to look at its listening sockets alone.
namespace SockDiag {

struct CTcpListener
{
    uint16_t nPort;
    uint64_t nInode;
};

// Appends the TCP listeners of nAddressFamily (AF_INET or AF_INET6) to
// aListeners. False, with aListeners as it was, when the kernel does not
// answer (no netlink, no such family, a malformed answer).
bool ReadTcpListeners(int nAddressFamily, std::vector<CTcpListener> &aListeners);

} // namespace SockDiag
