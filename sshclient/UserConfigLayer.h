#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the adapter puts the user's own configuration behind Velmora's lines.
// ssh matches Host lines against the name on its command line, so the
// connection is made under the server's real host name (the alias without its
// "SSH_"), Velmora's host section is renamed to it, and the options below are
// pinned in it: ssh takes the first value it finds, so nothing in the files
// that follow can change them.
struct CUserConfigLayer
{
    bool bApplies = false; // false: the copy and the command line stay as they were
    std::string strHost;   // the name ssh is given in place of the alias
    std::string strText;   // the copy with the section renamed and the pins added
    std::string strNote;   // a console line (ending in "\n") when it does not apply
};

// The options pinned in every server's section, with the reason for each.
const std::vector<std::string> &PinnedOptions();
// Pinned as well for a chained server, which Velmora reaches through its own
// forward: a jump host or proxy set for that name would lead elsewhere.
const std::vector<std::string> &ChainedPinnedOptions();

// text is the rewritten copy of Velmora's configuration, alias the destination
// on ssh's command line. aIncludes are the files (filtered copies) to read
// after Velmora's lines, in order: the user's file, then the system file.
CUserConfigLayer LayerUserConfig(std::string_view text, std::string_view alias,
                                 const std::vector<std::string> &aIncludes);
