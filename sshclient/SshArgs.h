#pragma once

#include <string>
#include <string_view>
#include <vector>

// The adapter takes ssh's own command line. Of it, it needs the configuration
// file (-F), which it replaces by its private copy, and the options the caller
// set with -o, so that it adds none of its own that the caller already chose.
struct CSshArgs
{
    std::vector<std::string> aArgs; // without the program name
    int nConfigArg = -1;            // index in aArgs of the argument that holds the -F value
    std::string strConfigPrefix;    // "-F" (or "-vF") when the value is joined to it
    std::string strConfigPath;
    std::vector<std::string> aOptions; // every -o value, in order
    int nHostArg = -1;                 // index in aArgs of the destination; -1 when there is none
};

// Reads the arguments as ssh does: options, the destination, more options, then
// the command. The last -F counts, as in ssh.
CSshArgs ParseSshArgs(std::vector<std::string> aArgs);

// Whether the option text ("Keyword value" or "Keyword=value") sets strKeyword;
// keywords are compared without regard to case, as ssh does.
bool OptionSets(std::string_view option, std::string_view strKeyword);

// The argument vector of OpenSSH's ssh: its path, aExtra (options placed before
// everything else), then the caller's arguments with the configuration file
// replaced by strConfigCopy (when the caller named one).
std::vector<std::string> BuildSshArgv(const std::string &strSsh, const CSshArgs &args,
                                      const std::string &strConfigCopy,
                                      const std::vector<std::string> &aExtra);
