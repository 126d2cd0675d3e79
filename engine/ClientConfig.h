#pragma once

#include "model/TunData.h"

#include <QString>

#include <optional>

// The ssh client configuration of one server entry: one host section that says
// where to connect, as whom, and one forward line per tunnel or chained server.

// What a value on a configuration line names. A host name is the server's own
// (which also makes the alias "SSH_<host>" that ssh gets on its command line) or
// a forward's destination.
enum class ConfigName
{
    User,
    Host,
};

// Whether a value can stand on a configuration line, and in the alias, and mean
// exactly itself to the ssh client: not empty; no control characters, blanks,
// quotes or backslashes (ssh reads those as quoting and escapes); no '#', '$' or
// '%' (comments, variables and tokens); no leading '-' (an option) or '=' (ssh
// takes it for the keyword's separator and drops it); and in a host name no '@',
// for ssh reads the alias "SSH_a@b" as user "SSH_a" at host "b", outside the
// entry's Host section.
bool IsSafeConfigValue(const QString &strValue, ConfigName kind);

// Whether a forward's destination host can stand before ":<port>" on a forward
// line and be read back whole: a safe value without ':', or an IPv6 literal in
// brackets.
bool IsSafeForwardHost(const QString &strHost);

// The name the client checks a chained server's host key under, as known_hosts
// writes it: "<host>" on port 22, else "[<host>]:<port>".
QString HostKeyAlias(const QString &strHost, uint32_t nPort);

// The console line (ending in CR LF) that refuses an entry because one of the
// fields its configuration would carry is unsafe; nothing when every field is safe.
std::optional<QString> FindUnsafeConfigField(const _TUNDATA *pEntry);

// The configuration text of a kind 1 or kind 2 entry. strPipeName is the name of
// the port-report socket ("Velmora_<pid>_<n>", n counting the connects). An entry with an unsafe
// field gives an empty text, and its console line in *pstrError.
QString BuildConfigText(const _TUNDATA *pEntry, const QString &strPipeName,
                        QString *pstrError = nullptr);

// Creates cfgXXXXXX.tmp (mode 0600) in the temporary folder and writes the text to
// it in the locale's 8-bit encoding. On failure returns false, leaves strPath
// unchanged, removes whatever was created and keeps errno.
bool WriteConfigFile(const QString &strText, QString &strPath);
