/*
 * Reads an ssh command line and builds the changed one for the real ssh. ParseSshArgs keeps the
 * arguments as given and lets ScanOptions note positions and values beside them; BuildSshArgv then
 * copies them and swaps the one at nConfigArg. The noted indexes hold only while aArgs stays
 * unchanged.
 */
#include "sshclient/SshArgs.h"

#include <strings.h>

namespace {

// The option letters of OpenSSH 9's ssh that take a value.
bool TakesValue(char c)
{
    static constexpr std::string_view kWithValue = "bceilmopBDEFIJLOPQRSwW";
    return kWithValue.find(c) != std::string_view::npos;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads options from index i until the first argument that is not one; returns
// that index ("--" ends the options and is passed over).
size_t ScanOptions(CSshArgs &args, size_t i)
{
    while (i < args.aArgs.size()) {
        const std::string &strArg = args.aArgs[i];
        if (strArg == "--")
            return i + 1;
        // A lone "-" is no option, so it ends the scan like a destination.
        if (strArg.size() < 2 || strArg[0] != '-')
            return i;
        // Letters may be bundled, and the first that takes a value ends the bundle. In "-vFcfg" v
        // is a flag and F takes "cfg", with "-vF" kept as prefix. In "-F cfg" the value is the
        // next argument, so i steps onto it and the prefix stays empty.
        for (size_t j = 1; j < strArg.size(); ++j) {
            const char c = strArg[j];
            if (!TakesValue(c))
                continue;
            const bool bJoined = j + 1 < strArg.size();
            size_t nValueArg = i;
            std::string strValue;
            if (bJoined) {
                strValue = strArg.substr(j + 1);
            } else if (i + 1 < args.aArgs.size()) {
                nValueArg = ++i;
                strValue = args.aArgs[i];
            } else {
                break; // ssh refuses an option without its value
            }
            if (c == 'F') {
                args.nConfigArg = static_cast<int>(nValueArg);
                args.strConfigPrefix = bJoined ? strArg.substr(0, j + 1) : std::string();
                args.strConfigPath = strValue;
            } else if (c == 'o') {
                args.aOptions.push_back(strValue);
            }
            break;
        }
        ++i;
    }
    return i;
}

} // namespace

CSshArgs ParseSshArgs(std::vector<std::string> aArgs)
{
    CSshArgs args;
    args.aArgs = std::move(aArgs);
    const size_t nHost = ScanOptions(args, 0);
    if (nHost < args.aArgs.size()) {
        args.nHostArg = static_cast<int>(nHost);
        ScanOptions(args, nHost + 1); // ssh reads options after the destination too
    }
    return args;
}

bool OptionSets(std::string_view option, std::string_view strKeyword)
{
    size_t i = 0;
    while (i < option.size() && IsBlank(option[i]))
        ++i;
    size_t nEnd = i;
    while (nEnd < option.size() && !IsBlank(option[nEnd]) && option[nEnd] != '=')
        ++nEnd;
    const std::string_view keyword = option.substr(i, nEnd - i);
    // For " Port = 22" the keyword is "Port". Comparing lengths first keeps "Port" from matching a
    // longer keyword, and keeps strncasecmp inside views that need not end in a null.
    return keyword.size() == strKeyword.size() &&
           ::strncasecmp(keyword.data(), strKeyword.data(), keyword.size()) == 0;
}

std::vector<std::string> BuildSshArgv(const std::string &strSsh, const CSshArgs &args,
                                      const std::string &strConfigCopy,
                                      const std::vector<std::string> &aExtra)
{
    std::vector<std::string> argv{strSsh};
    // These come first because ssh keeps the first value it gets for most settings, so they win
    // over the caller's.
    argv.insert(argv.end(), aExtra.begin(), aExtra.end());
    for (size_t i = 0; i < args.aArgs.size(); ++i) {
        // Without -F the index is -1, which no i equals, and the arguments pass unchanged.
        if (static_cast<int>(i) != args.nConfigArg)
            argv.push_back(args.aArgs[i]);
        else
            argv.push_back(args.strConfigPrefix + strConfigCopy);
    }
    return argv;
}
