#pragma once

#include "model/TunData.h"

#include <QString>

#include <optional>

// The ssh client configuration of one server entry: one host section that says
// where to connect, as whom, and one forward line per tunnel or chained server.

// Whether a value can stand on a configuration line without changing what the
// line says: no control characters, blanks, '#', '"' or '%', and no leading '-'.
bool IsSafeConfigValue(const QString &strValue);

// The console line (ending in CR LF) that refuses an entry because one of the
// fields its configuration would carry is unsafe; nothing when every field is safe.
std::optional<QString> FindUnsafeConfigField(const _TUNDATA *pEntry);

// The configuration text of a kind 1 or kind 2 entry. strPipeName is the name of
// the port-report socket ("Velmora_<pid>_<tid>"). An entry with an unsafe field
// gives an empty text, and its console line in *pstrError.
QString BuildConfigText(const _TUNDATA *pEntry, const QString &strPipeName,
                        QString *pstrError = nullptr);

// Creates cfgXXXXXX.tmp (mode 0600) in the temporary folder and writes the text to
// it in the locale's 8-bit encoding. On failure returns false, leaves strPath
// unchanged, removes whatever was created and keeps errno.
bool WriteConfigFile(const QString &strText, QString &strPath);
