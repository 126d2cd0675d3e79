#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The user's and the system's ssh configuration as the adapter hands them to
// ssh behind Velmora's own lines. Single-valued options need no filtering: ssh
// takes the first value it finds and Velmora's block comes first. Forwards add
// up instead, whatever came first, so the forward lines are left out here; the
// report keyword, which ssh would refuse, goes too. Every Include is handed to
// the resolver, which returns the files (already filtered copies) to include in
// its place; a pattern that gives none leaves no line, as ssh passes over it.
using IncludeResolver = std::function<std::vector<std::string>(const std::string &strPattern)>;

std::string FilterUserConfig(std::string_view text, const IncludeResolver &resolve);

// The keyword of a configuration line and everything after its separator
// (blanks or one '=').
void SplitKeyword(std::string_view line, std::string_view &keyword, std::string_view &rest);

// The arguments of a configuration line as ssh splits them: at blanks, with
// double quotes around an argument that holds blanks.
std::vector<std::string> SplitConfigArgs(std::string_view rest);
