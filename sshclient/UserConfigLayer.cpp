#include "sshclient/UserConfigLayer.h"

#include "sshclient/UserConfigFilter.h"

#include <strings.h>

namespace {

constexpr std::string_view kAliasPrefix = "SSH_";

bool SameKeyword(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A name that ssh would read as a pattern or a list, or that a Host line could
// not hold as one word, cannot be given a section of its own.
bool UsableAsHostName(std::string_view name)
{
    if (name.empty() || name.front() == '-')
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7f ||
            std::string_view("*?!,\"#%=").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

void KeywordAndArgs(std::string_view line, std::string_view &keyword,
                    std::vector<std::string> &aArgs)
{
    std::string_view rest;
    SplitKeyword(line, keyword, rest);
    aArgs = SplitConfigArgs(rest);
}

} // namespace

const std::vector<std::string> &PinnedOptions()
{
    static const std::vector<std::string> aPins = {
        // The forwards Velmora asks for are the ones ssh opens, as it asks for them.
        "ClearAllForwardings no",
        "GatewayPorts no",
        // A forward that cannot listen is reported as port 0; the connection stays.
        "ExitOnForwardFailure no",
        // This ssh holds the forwards itself: the report looks for its own
        // listening sockets, and the connection ends with it.
        "ControlMaster no",
        "ControlPath none",
        // Standard input and output carry the SFTP stream: nothing else may
        // write to them or take them, and ssh stays in front until it ends.
        "RemoteCommand none",
        "PermitLocalCommand no",
        "RequestTTY no",
        "EscapeChar none",
        "StdinNull no",
        "ForkAfterAuthentication no",
        "Tunnel no",
        // Questions go to Velmora's password helper.
        "BatchMode no",
    };
    return aPins;
}

const std::vector<std::string> &ChainedPinnedOptions()
{
    // ProxyCommand set first keeps a later ProxyJump from taking effect too.
    static const std::vector<std::string> aPins = {"ProxyCommand none"};
    return aPins;
}

CUserConfigLayer LayerUserConfig(std::string_view text, std::string_view alias,
                                 const std::vector<std::string> &aIncludes)
{
    CUserConfigLayer layer;
    if (alias.substr(0, kAliasPrefix.size()) != kAliasPrefix)
        return layer; // not a connection that Velmora set up
    const std::string_view host = alias.substr(kAliasPrefix.size());
    if (!UsableAsHostName(host)) {
        layer.strNote = "velmora-ssh: the host name \"" + std::string(host) +
                        "\" cannot name a section of its own; the user's ssh "
                        "configuration is not read for it\n";
        return layer;
    }

    bool bInSection = false;
    bool bFound = false;
    bool bChained = false;
    std::string strOut;
    while (!text.empty()) {
        const size_t nEol = text.find('\n');
        const std::string_view line = text.substr(0, nEol);
        text = nEol == std::string_view::npos ? std::string_view() : text.substr(nEol + 1);
        std::string_view keyword;
        std::vector<std::string> aArgs;
        KeywordAndArgs(line, keyword, aArgs);
        if (SameKeyword(keyword, "Host") || SameKeyword(keyword, "Match")) {
            bInSection = SameKeyword(keyword, "Host") && aArgs.size() == 1 && aArgs[0] == alias;
            if (bInSection && !bFound) {
                bFound = true;
                strOut += "Host " + std::string(host) + '\n';
                continue;
            }
        } else if (bInSection && SameKeyword(keyword, "HostName") && aArgs.size() == 1) {
            // A chained server is reached through a forward of its parent, on
            // another name than its own.
            bChained = aArgs[0] != host;
        }
        strOut += std::string(line) + '\n';
    }
    if (!bFound)
        return layer;

    strOut += "\n# Pinned: the user's configuration below cannot change them.\nHost " +
              std::string(host) + '\n';
    for (const std::string &strPin : PinnedOptions())
        strOut += strPin + '\n';
    if (bChained) {
        for (const std::string &strPin : ChainedPinnedOptions())
            strOut += strPin + '\n';
    }
    if (!aIncludes.empty()) {
        strOut += "\n# The user's configuration, then the system's, for every host.\nMatch all\n";
        for (const std::string &strInclude : aIncludes)
            strOut += "Include \"" + strInclude + "\"\n";
    }
    layer.bApplies = true;
    layer.strHost = std::string(host);
    layer.strText = std::move(strOut);
    return layer;
}
