#pragma once

#include <QString>

#include <optional>

// The XDG autostart entry that starts the window at login:
// $XDG_CONFIG_HOME/autostart/velmora.desktop (~/.config/autostart without the
// variable). It starts the program minimized and, when a tunnel file is named,
// connects that file's servers. The file is named a second time, in a key of
// its own, for the window to read back: the Exec line is the desktop's to run,
// not a place to parse.
namespace AutostartEntry {

inline constexpr char kTunnelFileKey[] = "X-Velmora-TunnelFile";

QString FilePath();
bool Exists();

// One argument in the quoting of a desktop entry's Exec key (quoted only when it
// holds a reserved character), before the escapes of a string value. Empty for an
// argument that no Exec line can carry (a control character).
QString QuoteArgument(const QString &strArg);

// The whole entry; empty when the program's or the file's path cannot be written
// on an Exec line. strTunnelFile may be empty: then the program starts without a
// file and connects nothing.
QString Contents(const QString &strProgram, const QString &strTunnelFile);

// A value of type string with the escapes of a desktop entry (\s \n \t \r \\),
// and back; an unknown escape is kept as it stands.
QString EscapeString(const QString &strValue);
QString UnescapeString(const QString &strEscaped);

// The tunnel file that the existing entry starts, as its kTunnelFileKey says:
// empty for an entry that starts without a file; none when there is no entry
// or it does not say (one of an older version, or one written by hand).
std::optional<QString> TunnelFile();

// Writes the entry as a whole (a reader never sees half of it); false with the
// reason when it could not be written.
bool Write(const QString &strProgram, const QString &strTunnelFile, QString *pError);
// True when no entry is left.
bool Remove();

} // namespace AutostartEntry
