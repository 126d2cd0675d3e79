#pragma once

#include <optional>
#include <string>

// Finds OpenSSH's ssh: the program named by strOverride ($VELMORA_OPENSSH) when
// that is set, else the first executable "ssh" in the folders of strPath ($PATH).
// A program that is the adapter itself (strSelf, compared by file identity) is
// never chosen: installed as "ssh" it would start itself for ever. On failure
// *pstrError says why, as one line without its end.
std::optional<std::string> FindOpenSsh(const char *pszOverride, const char *pszPath,
                                       const std::string &strSelf, std::string *pstrError);

// The adapter's own executable (/proc/self/exe resolved); empty when unknown.
std::string SelfExecutable();

// Whether both paths name the same existing file.
bool SameFile(const std::string &strA, const std::string &strB);
