#pragma once

#include <cstdint>

// Whether a listener of nFamily (kFamilyV4 or kFamilyV6) could bind nPort on the
// address ssh gives a forward: the loopback address, or with bAllInterfaces the
// any address. True only when the bind fails because the address is in use: a
// listener there, or a connection whose local end is that address and port
// (an outgoing connection to 127.0.0.1 takes its local port from the range a
// forward may listen on). A family this host does not have, or that ssh was
// told not to use, is free. The probe binds with SO_REUSEADDR, as ssh does, and
// lets go at once.
bool IsListenAddressTaken(unsigned nFamily, bool bAllInterfaces, uint16_t nPort);
