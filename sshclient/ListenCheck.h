#pragma once

#include <cstdint>
#include <set>
#include <string_view>

#include <sys/types.h>

// Whether ssh really listens on a port the adapter chose for it: ssh goes on
// without a forward it could not bind (another program took the port in the
// moment between choice and bind), and such a port must be reported as 0.

// The inodes of the listening sockets on nPort in a /proc/net/tcp or tcp6 text.
std::set<uint64_t> ListeningInodes(std::string_view procNetText, uint16_t nPort);

// The inodes of the sockets that process pid holds open.
std::set<uint64_t> SocketInodes(pid_t pid);

// True when process pid, or a process below it, holds a listening TCP socket on
// nPort in every address family of nFamilies (kFamilyV4, kFamilyV6).
bool ListensOn(pid_t pid, uint16_t nPort, unsigned nFamilies);
