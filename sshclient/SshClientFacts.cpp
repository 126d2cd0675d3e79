/*
 * Turns the text that ssh prints about itself into plain values. ParseSshVersion reads the two
 * numbers after a fixed name, and ParseSshGAccount picks three settings out of keyword lines. Both
 * take text already captured and run nothing themselves.
 */
#include "sshclient/SshClientFacts.h"

#include "sshclient/UserConfigFilter.h"

#include <charconv>

namespace {

// A number at the start of text, and how many characters it took.
bool ReadNumber(std::string_view text, int &nValue, size_t &nUsed)
{
    // from_chars stops at the first character that does not fit: "9.2p1" gives 9 with one
    // character used.
    const auto [pEnd, err] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    nUsed = size_t(pEnd - text.data());
    return err == std::errc() && nUsed > 0;
}

} // namespace

COpenSshVersion ParseSshVersion(std::string_view text)
{
    constexpr std::string_view kName = "OpenSSH_";
    COpenSshVersion version;
    const size_t nAt = text.find(kName);
    if (nAt == std::string_view::npos)
        return version;
    std::string_view rest = text.substr(nAt + kName.size());
    size_t nUsed = 0;
    // For "OpenSSH_9.2p1" the major number is 9, the point is passed over, and "2p1" gives 2. If a
    // step fails, nMajor may already be set, so only bKnown tells whether the numbers count.
    if (!ReadNumber(rest, version.nMajor, nUsed) || nUsed >= rest.size() || rest[nUsed] != '.')
        return version;
    rest.remove_prefix(nUsed + 1);
    if (!ReadNumber(rest, version.nMinor, nUsed))
        return version;
    version.bKnown = true;
    return version;
}

std::optional<CResolvedAccount> ParseSshGAccount(std::string_view text)
{
    // One "keyword value" line each, keywords in lower case; the first value
    // of a keyword is the one ssh uses.
    CResolvedAccount account;
    while (!text.empty()) {
        const size_t nEol = text.find('\n');
        std::string_view line = text.substr(0, nEol);
        text = nEol == std::string_view::npos ? std::string_view() : text.substr(nEol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view keyword;
        std::string_view value;
        SplitKeyword(line, keyword, value);
        std::string *pField = keyword == "user"           ? &account.strUser
                              : keyword == "hostname"     ? &account.strHostName
                              : keyword == "hostkeyalias" ? &account.strHostKeyAlias
                                                          : nullptr;
        // A field that is already filled is left alone, which makes the first value win.
        if (pField && pField->empty())
            *pField = std::string(value);
    }
    // The host key alias is optional, so its absence is no failure.
    if (account.strUser.empty() || account.strHostName.empty())
        return std::nullopt;
    return account;
}
