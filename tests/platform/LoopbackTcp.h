#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>

// Loopback TCP for the tests of the socket readers: a listener on a port the
// kernel chooses, connections to it and their accepted ends, and payloads of a
// known size. Every call takes an address family, AF_INET or AF_INET6.
namespace LoopbackTcp {

// A listener on the loopback address; invalid on failure. nPort is set to the
// port the kernel chose.
CUniqueFd Listen(int nFamily, uint16_t &nPort);
CUniqueFd Connect(int nFamily, uint16_t nPort);
CUniqueFd Accept(int fdListener);

// Writes, or reads, exactly nCount bytes; false when the peer went away first.
bool SendBytes(int fd, size_t nCount);
bool ReceiveBytes(int fd, size_t nCount);
// True when the peer closed its end (the next read finds the end of the stream).
bool ReceiveEnd(int fd);

// The socket inode of fd, as /proc names it; 0 on failure.
uint64_t InodeOf(int fd);

// Whether this host can listen on ::1 (a container may have no IPv6).
bool Ipv6Usable();

} // namespace LoopbackTcp
