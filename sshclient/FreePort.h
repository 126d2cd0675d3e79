#pragma once

#include "platform/AddressFamily.h"

#include <cstdint>
#include <string>

// A listening port for a forward that asked the client to choose one: free on
// every address the forward will listen on at the moment it was chosen.
struct CFreePort
{
    uint16_t nPort = 0;     // 0: none found
    unsigned nFamilies = 0; // kFamilyV4, kFamilyV6: the families it was found free in
};

// Finds a port that is free on the forward's listen address, as ssh reads it for
// a local forward: "" (no address: localhost, both 127.0.0.1 and ::1), "*" (every
// interface of both families), or a host name or address (without brackets). The
// port is bound and released again, so that ssh can bind it a moment later.
CFreePort ChooseFreePort(const std::string &strListenAddress);
