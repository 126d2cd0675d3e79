#include "sshclient/ConfigRewrite.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <strings.h>

namespace {

constexpr std::string_view kReportKeyword = "TxLocalForwardPortOnPipeName";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool SameKeyword(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// One configuration line as ssh reads it: a keyword, then blanks or one '='
// (with blanks around it), then arguments separated by blanks.
struct CLine
{
    std::string_view indent;
    std::string_view keyword;
    std::string_view rest; // everything after the separator, trimmed
    std::vector<std::string_view> aArgs;
};

CLine SplitLine(std::string_view line)
{
    CLine parsed;
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    parsed.indent = line.substr(0, i);
    size_t nEnd = i;
    while (nEnd < line.size() && !IsBlank(line[nEnd]) && line[nEnd] != '=')
        ++nEnd;
    parsed.keyword = line.substr(i, nEnd - i);
    std::string_view rest = Trim(line.substr(nEnd));
    if (!rest.empty() && rest.front() == '=')
        rest = Trim(rest.substr(1));
    parsed.rest = rest;
    while (!rest.empty()) {
        size_t nArg = 0;
        while (nArg < rest.size() && !IsBlank(rest[nArg]))
            ++nArg;
        parsed.aArgs.push_back(rest.substr(0, nArg));
        rest = Trim(rest.substr(nArg));
    }
    return parsed;
}

bool IsZeroPort(std::string_view port)
{
    return !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c == '0'; });
}

// "[addr]:port", "addr:port" or "port": the text before the port stays as it is.
struct CListenPart
{
    std::string_view prefix;
    std::string address;
    std::string_view port;
};

CListenPart SplitListen(std::string_view text)
{
    if (!text.empty() && text.front() == '[') {
        const size_t nClose = text.find(']');
        if (nClose != std::string_view::npos && nClose + 1 < text.size() && text[nClose + 1] == ':')
            return {text.substr(0, nClose + 2), std::string(text.substr(1, nClose - 1)),
                    text.substr(nClose + 2)};
        return {text, {}, {}};
    }
    const size_t nColon = text.rfind(':');
    if (nColon == std::string_view::npos)
        return {{}, {}, text};
    return {text.substr(0, nColon + 1), std::string(text.substr(0, nColon)),
            text.substr(nColon + 1)};
}

// "host:port" or "[host]:port"; a destination without a port (a socket path)
// is all host.
void SplitDestination(std::string_view dest, CChosenForward &forward)
{
    if (!dest.empty() && dest.front() == '[') {
        const size_t nClose = dest.find(']');
        if (nClose != std::string_view::npos) {
            forward.strHost = std::string(dest.substr(1, nClose - 1));
            if (nClose + 1 < dest.size() && dest[nClose + 1] == ':')
                forward.strHostPort = std::string(dest.substr(nClose + 2));
            return;
        }
    }
    const size_t nColon = dest.rfind(':');
    forward.strHost = std::string(dest.substr(0, nColon));
    if (nColon != std::string_view::npos)
        forward.strHostPort = std::string(dest.substr(nColon + 1));
}

// The port of a listen part, or 0 when it is not a plain number.
uint32_t ListenPortNumber(std::string_view listen)
{
    const std::string_view port = SplitListen(listen).port;
    uint32_t nPort = 0;
    const auto [pEnd, err] = std::from_chars(port.data(), port.data() + port.size(), nPort);
    return err == std::errc() && pEnd == port.data() + port.size() ? nPort : 0;
}

// The ports that the configuration's own fixed forwards will listen on locally.
// ssh binds them only after the choice, so a chosen port must not be one of them.
std::set<uint32_t> FixedListenPorts(std::string_view text)
{
    std::set<uint32_t> ports;
    while (!text.empty()) {
        const size_t nEol = text.find('\n');
        const CLine parsed = SplitLine(text.substr(0, nEol));
        text = nEol == std::string_view::npos ? std::string_view() : text.substr(nEol + 1);
        const bool bLocal = SameKeyword(parsed.keyword, "LocalForward") && parsed.aArgs.size() == 2;
        const bool bDynamic =
            SameKeyword(parsed.keyword, "DynamicForward") && !parsed.aArgs.empty();
        if (bLocal || bDynamic) {
            if (const uint32_t nPort = ListenPortNumber(parsed.aArgs[0]))
                ports.insert(nPort);
        }
    }
    return ports;
}

// Asks the chooser again while it offers a port that is already spoken for: a
// fixed forward's, or one chosen for an earlier line (a port is released after
// its check, so the system may offer it again).
CFreePort ChooseUnusedPort(const PortChooser &chooser, const std::string &strAddress,
                           std::set<uint32_t> &taken)
{
    constexpr int kTries = 16;
    for (int i = 0; i < kTries; ++i) {
        const CFreePort port = chooser(strAddress);
        if (port.nPort == 0 || taken.insert(port.nPort).second)
            return port;
    }
    return {};
}

} // namespace

CRewrittenConfig RewriteConfig(std::string_view text, const PortChooser &chooser)
{
    CRewrittenConfig result;
    std::set<uint32_t> taken = FixedListenPorts(text);
    while (!text.empty()) {
        const size_t nEol = text.find('\n');
        std::string_view line = text.substr(0, nEol);
        text = nEol == std::string_view::npos ? std::string_view() : text.substr(nEol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        const CLine parsed = SplitLine(line);
        if (SameKeyword(parsed.keyword, kReportKeyword)) {
            if (result.strReportPath.empty()) // the first value counts, as ssh's own keywords
                result.strReportPath = std::string(parsed.rest);
            continue;
        }
        result.bSetsAliveInterval |= SameKeyword(parsed.keyword, "ServerAliveInterval");
        result.bSetsAliveCountMax |= SameKeyword(parsed.keyword, "ServerAliveCountMax");
        result.bSetsConnectTimeout |= SameKeyword(parsed.keyword, "ConnectTimeout");

        // A dynamic forward has no destination: "[address:]port" only.
        const bool bLocal = SameKeyword(parsed.keyword, "LocalForward") && parsed.aArgs.size() == 2;
        const bool bDynamic =
            SameKeyword(parsed.keyword, "DynamicForward") && parsed.aArgs.size() == 1;
        if (bLocal || bDynamic) {
            const CListenPart listen = SplitListen(parsed.aArgs[0]);
            if (IsZeroPort(listen.port)) {
                CChosenForward forward;
                forward.bDynamic = bDynamic;
                forward.port = ChooseUnusedPort(chooser, listen.address, taken);
                if (bLocal)
                    SplitDestination(parsed.aArgs[1], forward);
                result.aForwards.push_back(forward);
                if (forward.port.nPort == 0) {
                    result.aNotes.push_back("velmora-ssh: no free port to listen on for \"" +
                                            std::string(Trim(line)) +
                                            "\"; the forward is left out\n");
                    continue;
                }
                result.strText += std::string(parsed.indent) + std::string(parsed.keyword) + ' ' +
                                  std::string(listen.prefix) + std::to_string(forward.port.nPort);
                if (bLocal)
                    result.strText += ' ' + std::string(parsed.aArgs[1]);
                result.strText += '\n';
                continue;
            }
        }
        result.strText += std::string(line) + '\n';
    }
    return result;
}
