#pragma once

#include "sshclient/FreePort.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A local or dynamic forward saved with listening port 0, and the port chosen in
// its place. Its report is "<port>:<host>:<hostport>"; a dynamic forward has no
// destination, so its report is "<port>::".
struct CChosenForward
{
    CFreePort port;          // port.nPort 0: none was free; the forward was left out
    std::string strHost;     // the destination host as the configuration writes it
    std::string strHostPort; // the destination port, as written
    bool bDynamic = false;   // a DynamicForward (SOCKS) line: host and port stay empty
};

// What stock OpenSSH gets in place of the client configuration: the same text
// with LF line ends, without the report keyword (which ssh refuses), and with a
// chosen port in place of every listening port 0 of a local or dynamic forward
// (which ssh refuses too).
struct CRewrittenConfig
{
    std::string strText;
    std::string strReportPath;             // the report keyword's value; empty when there is none
    std::vector<CChosenForward> aForwards; // in the order of their lines
    bool bSetsAliveInterval = false;       // the text sets ServerAliveInterval itself
    bool bSetsAliveCountMax = false;       // ... and ServerAliveCountMax
    bool bSetsConnectTimeout = false;      // ... and ConnectTimeout
    std::vector<std::string> aNotes;       // lines for the console, each ending in "\n"
};

// chooser gets a forward's listen address ("" when the line gives only a port).
using PortChooser = std::function<CFreePort(const std::string &strListenAddress)>;

CRewrittenConfig RewriteConfig(std::string_view text, const PortChooser &chooser);
