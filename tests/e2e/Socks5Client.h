#pragma once

#include <cstdint>
#include <string>

// The smallest SOCKS5 client (RFC 1928) that a test needs: no authentication,
// CONNECT to 127.0.0.1:nTargetPort through the proxy on 127.0.0.1:nSocksPort,
// then strData sent and read back from an echoing service. Returns what came
// back; on a refused or broken handshake, "" and the reason in *pstrWhy. Every
// wait ends after nTimeoutMs.
std::string Socks5Echo(uint16_t nSocksPort, uint16_t nTargetPort, const std::string &strData,
                       std::string *pstrWhy, int nTimeoutMs = 5000);
