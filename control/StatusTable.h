#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// The text forms of what the control interface tells, for a person at a
// terminal: the status as an aligned table (servers, their forwards indented
// under them), and one line per state change. Built from the JSON the running
// Velmora sent, so the table and `--json` always say the same.
namespace StatusTable {

// The table of a status object (StatusBuilder::Build), lines ending in '\n'.
// nNow: the time whose day is left out of the times shown.
QString Table(const QJsonObject &status, const QDateTime &now = QDateTime::currentDateTime());

// One watch event (ControlEvent::FromChange) as a line without its '\n':
// "<time> [<server> ]<label>: <old> -> <new> (<reason>[: <detail>])", a
// forward named after its server.
QString EventLine(const QJsonObject &event);

// A byte count as a person reads it ("512 B", "1.5 KiB", "3.0 MiB").
QString Bytes(double nBytes);

// Text from a tunnel file or a server, made safe for a terminal: control
// characters become '?', so that no name can drive the terminal.
QString Printable(const QString &strText);

} // namespace StatusTable
