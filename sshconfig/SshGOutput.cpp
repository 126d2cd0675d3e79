/*
 * Turns the text that `ssh -G` prints for one host into a CSshGHost. ParseSshGOutput cuts the text
 * into lines first and interprets them afterwards, because a forward's meaning can hang on a line
 * found elsewhere: gatewayports, or a local forward to a Unix socket. ReadForward checks both ends
 * of a forward before storing it, and ParseJumpHops reads a ProxyJump list hop by hop. What is
 * refused goes through Skip into aSkipped with its reason. The split lines are views into the
 * caller's text, which must stay alive during the parse; the result holds copies.
 */
#include "sshconfig/SshGOutput.h"

#include "model/TunData.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

constexpr uint32_t kMaxPort = 65535;

// The whole text has to be a decimal number up to 65535: "", "22x", "+22" and "70000" all give
// nullopt. Port 0 passes, so a caller that needs a real port tests for it.
std::optional<uint32_t> ReadPort(std::string_view text)
{
    uint32_t nPort = 0;
    const auto [pEnd, err] = std::from_chars(text.data(), text.data() + text.size(), nPort);
    if (text.empty() || err != std::errc() || pEnd != text.data() + text.size() || nPort > kMaxPort)
        return std::nullopt;
    return nPort;
}

// "[host]:port" or "port", as ssh -G writes a forward's ends. A Unix socket
// path is neither.
struct CEnd
{
    bool bValid = false;
    // Tells a bare port from empty brackets: "80" has no host, "[]:80" has an empty one, which
    // IsAnyBind takes as all interfaces.
    bool bHasHost = false;
    std::string strHost;
    uint32_t nPort = 0;
};

// For "[db]:5432" the bracket closes at index 3, so the host is the two characters after the first
// and the port text starts at index 5. The host is stored before the port is read, so bValid alone
// tells whether the end is usable.
CEnd ReadEnd(std::string_view text)
{
    CEnd end;
    if (!text.empty() && text.front() == '[') {
        const size_t nClose = text.find(']');
        // The size test comes before the index is used, since "[db]" ends at its bracket.
        if (nClose == std::string_view::npos || nClose + 1 >= text.size() ||
            text[nClose + 1] != ':')
            return end;
        end.bHasHost = true;
        end.strHost = std::string(text.substr(1, nClose - 1));
        text = text.substr(nClose + 2);
    }
    if (const std::optional<uint32_t> nPort = ReadPort(text)) {
        end.bValid = true;
        end.nPort = *nPort;
    }
    return end;
}

bool IsLoopbackBind(const CEnd &end, bool bGatewayPorts)
{
    if (!end.bHasHost)
        return !bGatewayPorts; // ssh's GatewayPorts decides where a bare port listens
    return end.strHost == "localhost" || end.strHost == "127.0.0.1";
}

bool IsAnyBind(const CEnd &end, bool bGatewayPorts)
{
    if (!end.bHasHost)
        return bGatewayPorts;
    return end.strHost.empty() || end.strHost == "*" || end.strHost == "0.0.0.0";
}

bool LooksLikeSocketPath(std::string_view text)
{
    return text.find('/') != std::string_view::npos;
}

// A name the tree would have to write as "host:port" unchanged: no blanks or
// control characters, and no colon, which would make the port ambiguous.
bool UsableHost(std::string_view host)
{
    return !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
        // Without the cast a byte above 0x7f could be negative where char is signed, and would
        // count as a blank.
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f || c == ':';
    });
}

struct CLine
{
    std::string_view keyword;
    std::string_view value;
    std::vector<std::string_view> aArgs;
    std::string_view whole;
};

// "localforward 8080 [db]:80" gives the keyword, the value "8080 [db]:80" and two arguments. The
// value stays unsplit for settings that are read as one piece.
CLine SplitLine(std::string_view line)
{
    CLine parsed;
    parsed.whole = line;
    const size_t nBlank = line.find(' ');
    parsed.keyword = line.substr(0, nBlank);
    // npos + 1 wraps to 0, so without this test a keyword standing alone would become its own
    // value.
    parsed.value = nBlank == std::string_view::npos ? std::string_view() : line.substr(nBlank + 1);
    std::string_view rest = parsed.value;
    while (!rest.empty()) {
        const size_t n = rest.find(' ');
        // A blank at the very front means several in a row; no empty argument is made of it, which
        // would upset the argument counts.
        if (n != 0)
            parsed.aArgs.push_back(rest.substr(0, n));
        rest = n == std::string_view::npos ? std::string_view() : rest.substr(n + 1);
    }
    return parsed;
}

void Skip(CSshGHost &host, std::string_view line, const std::string &strWhy)
{
    host.aSkipped.push_back(std::string(line) + ": " + strWhy);
}

// A forward line of ssh -G: "localforward LISTEN DEST", "remoteforward LISTEN
// DEST", "dynamicforward LISTEN".
void ReadForward(CSshGHost &host, const CLine &line, int32_t nType, bool bGatewayPorts)
{
    const bool bDynamic = nType == FWD_DYNAMIC;
    if (line.aArgs.size() != (bDynamic ? 1u : 2u)) {
        Skip(host, line.whole, "not a forward that can be read");
        return;
    }
    // Tested before the ends are parsed, because ReadEnd would refuse a path too and the user
    // would get only the general reason.
    if (LooksLikeSocketPath(line.aArgs[0]) || (!bDynamic && LooksLikeSocketPath(line.aArgs[1]))) {
        Skip(host, line.whole, "a Unix-socket forward; the tree holds TCP ports only");
        return;
    }
    const CEnd listen = ReadEnd(line.aArgs[0]);
    // GatewayPorts is the client's: the server decides where a bare remote port listens,
    // and by default that is its loopback interface.
    bGatewayPorts = bGatewayPorts && nType != FWD_REMOTE;
    if (!listen.bValid) {
        Skip(host, line.whole, "not a forward that can be read");
        return;
    }
    CSshGForward forward;
    forward.nType = nType;
    forward.nListenPort = listen.nPort;
    if (IsLoopbackBind(listen, bGatewayPorts)) {
        forward.bLocalhostOnly = true;
    } else if (IsAnyBind(listen, bGatewayPorts)) {
        if (bDynamic) {
            Skip(host, line.whole,
                 "Velmora's dynamic forwards listen on the loopback interface only");
            return;
        }
        forward.bLocalhostOnly = false;
    } else {
        Skip(host, line.whole,
             "listens on " + listen.strHost + "; the tree knows loopback only or all interfaces");
        return;
    }
    if (!bDynamic) {
        const CEnd dest = ReadEnd(line.aArgs[1]);
        // Has to come before the general check, where port 0 would be refused with a less useful
        // reason.
        if (nType == FWD_REMOTE && dest.strHost == "socks" && dest.nPort == 0) {
            Skip(host, line.whole,
                 "a dynamic forward on the server's side has no place in the tree");
            return;
        }
        // A destination needs its host: "80" alone is fine as a listening end but not here.
        if (!dest.bValid || !dest.bHasHost || dest.nPort == 0) {
            Skip(host, line.whole, "not a forward that can be read");
            return;
        }
        if (!UsableHost(dest.strHost)) {
            Skip(host, line.whole,
                 "the destination \"" + dest.strHost + "\" cannot be written as host:port");
            return;
        }
        forward.strHost = dest.strHost;
        forward.nHostPort = dest.nPort;
    }
    // The earlier returns leave before this point, so no half-filled forward reaches the list.
    host.aForwards.push_back(forward);
}

bool ReadHop(std::string_view text, CJumpHop &hop, std::string *pstrWhy)
{
    constexpr std::string_view kScheme = "ssh://";
    if (text.substr(0, kScheme.size()) == kScheme)
        text.remove_prefix(kScheme.size());
    // The last '@' divides, so a user name may hold one itself: "a@b@host" is user "a@b" on
    // "host".
    const size_t nAt = text.rfind('@');
    if (nAt != std::string_view::npos) {
        hop.strUser = std::string(text.substr(0, nAt));
        text.remove_prefix(nAt + 1);
        if (hop.strUser.empty()) {
            *pstrWhy = "a jump host with an empty user name";
            return false;
        }
    }
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const size_t nClose = text.find(']');
        if (nClose == std::string_view::npos) {
            *pstrWhy = "a jump host with an unclosed bracket";
            return false;
        }
        hop.strHost = std::string(text.substr(1, nClose - 1));
        const std::string_view rest = text.substr(nClose + 1);
        if (!rest.empty() && rest.front() != ':') {
            *pstrWhy = "a jump host that cannot be read";
            return false;
        }
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        // An IPv6 address needs its brackets: "fe80::1" splits into host "fe80" and port ":1",
        // which ReadPort refuses.
        const size_t nColon = text.find(':');
        hop.strHost = std::string(text.substr(0, nColon));
        if (nColon != std::string_view::npos)
            port = text.substr(nColon + 1);
        if (nColon != std::string_view::npos && port.empty()) {
            *pstrWhy = "a jump host with an empty port";
            return false;
        }
    }
    if (hop.strHost.empty()) {
        *pstrWhy = "a jump host without a name";
        return false;
    }
    if (!port.empty()) {
        const std::optional<uint32_t> nPort = ReadPort(port);
        // Zero is refused because in CJumpHop it stands for a port that was not given.
        if (!nPort || *nPort == 0) {
            *pstrWhy = "a jump host with the port \"" + std::string(port) + "\"";
            return false;
        }
        hop.nPort = *nPort;
    }
    return true;
}

} // namespace

// All or nothing: one bad hop empties the list, so a shortened chain is never returned. An empty
// value, or an empty item as in "a,,b", fails as a hop without a name.
bool ParseJumpHops(std::string_view value, std::vector<CJumpHop> &aHops, std::string *pstrWhy)
{
    aHops.clear();
    while (true) {
        const size_t nComma = value.find(',');
        CJumpHop hop;
        if (!ReadHop(value.substr(0, nComma), hop, pstrWhy)) {
            aHops.clear();
            return false;
        }
        aHops.push_back(std::move(hop));
        if (nComma == std::string_view::npos)
            return true;
        value.remove_prefix(nComma + 1);
    }
}

CSshGHost ParseSshGOutput(std::string_view text)
{
    CSshGHost host;
    std::vector<CLine> aLines;
    bool bGatewayPorts = false;
    while (!text.empty()) {
        const size_t nEol = text.find('\n');
        std::string_view line = text.substr(0, nEol);
        text = nEol == std::string_view::npos ? std::string_view() : text.substr(nEol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        CLine parsed = SplitLine(line);
        // Only noted here; the forwards are read in a later pass, so this line counts wherever it
        // stands.
        if (parsed.keyword == "gatewayports")
            bGatewayPorts = parsed.value == "yes";
        aLines.push_back(parsed);
    }

    // ssh 9 also lists a local forward to a Unix socket as "dynamicforward
    // <listen>"; that line is the socket forward's, not a SOCKS port.
    std::vector<std::string_view> aSocketListens;
    for (const CLine &line : aLines) {
        if (line.keyword == "localforward" && line.aArgs.size() == 2 &&
            LooksLikeSocketPath(line.aArgs[1]))
            aSocketListens.push_back(line.aArgs[0]);
    }

    // A keyword not named in this chain is passed over without an entry in aSkipped.
    for (const CLine &line : aLines) {
        if (line.keyword == "user") {
            host.strUser = std::string(line.value);
        } else if (line.keyword == "hostname") {
            host.strHostName = std::string(line.value);
        } else if (line.keyword == "port") {
            // A port that is refused leaves the default of 22 in place.
            if (const std::optional<uint32_t> nPort = ReadPort(line.value); nPort && *nPort != 0)
                host.nPort = *nPort;
            else
                Skip(host, line.whole, "not a port");
        } else if (line.keyword == "localforward") {
            ReadForward(host, line, FWD_LOCAL, bGatewayPorts);
        } else if (line.keyword == "remoteforward") {
            ReadForward(host, line, FWD_REMOTE, bGatewayPorts);
        } else if (line.keyword == "dynamicforward") {
            // Compared as text: after "localforward 9000 /run/db.sock" the line "dynamicforward
            // 9000" is dropped without a word, as the local forward is already reported.
            const bool bSocketEcho =
                line.aArgs.size() == 1 && std::find(aSocketListens.begin(), aSocketListens.end(),
                                                    line.aArgs[0]) != aSocketListens.end();
            if (!bSocketEcho)
                ReadForward(host, line, FWD_DYNAMIC, bGatewayPorts);
        } else if (line.keyword == "proxyjump") {
            std::string strWhy;
            if (!ParseJumpHops(line.value, host.aJumps, &strWhy))
                Skip(host, line.whole, strWhy);
        } else if (line.keyword == "proxycommand") {
            Skip(host, line.whole, "a proxy command has no place in the tree; connected directly");
        }
    }
    return host;
}
