#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One forward of `ssh -G` output that the tree can hold.
struct CSshGForward
{
    int32_t nType = 0;          // FWD_LOCAL, FWD_REMOTE or FWD_DYNAMIC
    bool bLocalhostOnly = true; // listens on the loopback interface only
    uint32_t nListenPort = 0;
    std::string strHost; // destination; empty for a dynamic forward
    uint32_t nHostPort = 0;
};

// One hop of a ProxyJump list: [user@]host[:port] or ssh://[user@]host[:port].
struct CJumpHop
{
    std::string strUser; // empty: the hop's own configuration decides
    std::string strHost;
    uint32_t nPort = 0; // 0: the hop's own configuration decides
};

// What Velmora takes from the settings `ssh -G` resolved for one host.
struct CSshGHost
{
    std::string strUser;
    std::string strHostName;
    uint32_t nPort = 22;
    std::vector<CSshGForward> aForwards; // locals, then remotes, then dynamics, as ssh lists them
    std::vector<CJumpHop> aJumps;        // the ProxyJump chain, first hop first
    // "<the line>: <why>" for every forward or setting the tree cannot hold.
    std::vector<std::string> aSkipped;
};

// Reads `ssh -G` output (one "keyword value" line each, keywords in lower
// case). Never fails: what it cannot read is listed in aSkipped, or passed
// over when it is not a setting Velmora imports.
CSshGHost ParseSshGOutput(std::string_view text);

// Reads a ProxyJump value; false (with the reason) when a hop cannot be read.
bool ParseJumpHops(std::string_view value, std::vector<CJumpHop> &aHops, std::string *pstrWhy);
