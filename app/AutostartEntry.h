#pragma once

#include <QString>

// The XDG autostart entry that starts the window at login:
// $XDG_CONFIG_HOME/autostart/velmora.desktop (~/.config/autostart without the
// variable). It starts the program minimized and, when a tunnel file is named,
// connects that file's servers.
namespace AutostartEntry {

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

// Writes the entry as a whole (a reader never sees half of it); false with the
// reason when it could not be written.
bool Write(const QString &strProgram, const QString &strTunnelFile, QString *pError);
// True when no entry is left.
bool Remove();

} // namespace AutostartEntry
