// Threat model: the import reads what `ssh -G` prints for a host, and ssh
// prints the values of a configuration file unchanged: a file the user got
// from anywhere (a shared team config, an Include of someone else's folder).
// No output may crash the reader or read past its input, and what it hands to
// the tree must be what the tree can hold: ports in range, a destination host
// that is one word without a colon (Velmora writes it as host:port), every
// ProxyJump hop with a host name, and every line it cannot take named once with
// a reason. The ProxyJump reader gets the same bytes on their own.
#include "model/TunData.h"
#include "sshconfig/SshGOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool bCondition)
{
    if (!bCondition)
        std::abort();
}

size_t CountLines(std::string_view text)
{
    size_t n = text.empty() ? 0 : 1;
    for (const char c : text)
        n += c == '\n';
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const CSshGHost host = ParseSshGOutput(text);
    Check(host.nPort >= 1 && host.nPort <= 65535);
    Check(host.aSkipped.size() <= CountLines(text));
    Check(host.aForwards.size() <= CountLines(text));
    for (const CSshGForward &forward : host.aForwards) {
        Check(forward.nListenPort <= 65535);
        if (forward.nType == FWD_DYNAMIC) {
            Check(forward.strHost.empty() && forward.bLocalhostOnly);
            continue;
        }
        Check(forward.nType == FWD_LOCAL || forward.nType == FWD_REMOTE);
        Check(forward.nHostPort >= 1 && forward.nHostPort <= 65535);
        Check(!forward.strHost.empty());
        for (const char c : forward.strHost)
            Check(static_cast<unsigned char>(c) > ' ' && c != 0x7f && c != ':');
    }
    for (const CJumpHop &hop : host.aJumps) {
        Check(!hop.strHost.empty());
        Check(hop.nPort <= 65535);
    }

    std::vector<CJumpHop> aHops;
    std::string strWhy;
    if (ParseJumpHops(text, aHops, &strWhy)) {
        Check(!aHops.empty());
        for (const CJumpHop &hop : aHops)
            Check(!hop.strHost.empty() && hop.nPort <= 65535);
    } else {
        Check(aHops.empty() && !strWhy.empty());
    }
    return 0;
}
