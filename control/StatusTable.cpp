/*
 * Formats status and event JSON as plain text for a terminal. Table turns each server and forward
 * into a row of four cells, and Aligned pads them once all rows are known, since a column is as
 * wide as its longest cell. Text passes each string it reads through Printable, so labels, reasons
 * and details should be fetched with it and not straight from the object. Absent and null values
 * read as empty strings, and the parts of a line that depend on them are left out.
 */
#include "control/StatusTable.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

namespace StatusTable {

namespace {

using Row = std::array<QString, 4>;

QString Text(const QJsonObject &object, const char *pszKey)
{
    return Printable(object.value(QLatin1String(pszKey)).toString());
}

// Converts the sender's offset to this machine's local time before comparing days, so now has to
// be local as well. With the same date the result is "14:03:07", otherwise the date stands before
// it; a null or unreadable time gives an empty text.
QString ShortTime(const QString &strIso, const QDateTime &now)
{
    const QDateTime at = QDateTime::fromString(strIso, Qt::ISODateWithMs).toLocalTime();
    if (!at.isValid())
        return {};
    return at.date() == now.date() ? at.toString(QStringLiteral("HH:mm:ss"))
                                   : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ServerDetails(const QJsonObject &server, const QDateTime &now)
{
    QString strDetails = Text(server, "reason");
    if (const QString strDetail = Text(server, "detail"); !strDetail.isEmpty())
        strDetails += QStringLiteral(": ") + strDetail;
    // Only a waiting server carries retryAt; for others the time comes back empty and the phrase
    // is dropped.
    if (const QString strRetry = ShortTime(server.value(QLatin1String("retryAt")).toString(), now);
        !strRetry.isEmpty())
        strDetails += QStringLiteral(", next try at ") + strRetry;
    return strDetails;
}

QString ForwardDetails(const QJsonObject &forward)
{
    // The order of the branches below chooses the explanation: a remote forward is named as such
    // before its state is looked at, because connecting its server would not make it counted.
    QString strDetails =
        QStringLiteral("port %1").arg(forward.value(QLatin1String("port")).toInteger());
    if (forward.value(QLatin1String("chosen")).toBool())
        strDetails += QStringLiteral(" (chosen)");
    if (forward.value(QLatin1String("counted")).toBool()) {
        // The first arg() takes the number for %1, and the second fills %2 and %3 together.
        strDetails += QStringLiteral(", %1 open, %2 sent, %3 received")
                          .arg(forward.value(QLatin1String("open")).toInteger())
                          .arg(Bytes(forward.value(QLatin1String("bytesSent")).toDouble()),
                               Bytes(forward.value(QLatin1String("bytesReceived")).toDouble()));
    } else if (forward.value(QLatin1String("type")).toString() == QLatin1String("remote")) {
        strDetails += QStringLiteral(", not counted (remote forwards are not counted)");
    } else if (forward.value(QLatin1String("state")).toString() == QLatin1String("idle")) {
        strDetails += QStringLiteral(", not counted (its server is not connected)");
    } else {
        strDetails += QStringLiteral(", not counted (its client's figures cannot be read)");
    }
    return strDetails;
}

QString Aligned(const std::vector<Row> &aRows)
{
    // Only the first three columns are measured. The last one is free text, and padding it would
    // just add blanks at the end of the line.
    std::array<qsizetype, 3> aWidths{};
    for (const Row &row : aRows) {
        for (size_t i = 0; i < aWidths.size(); ++i)
            aWidths[i] = std::max(aWidths[i], row[i].size());
    }
    QString strTable;
    for (const Row &row : aRows) {
        QString strLine;
        for (size_t i = 0; i < aWidths.size(); ++i)
            strLine += row[i].leftJustified(aWidths[i]) + QStringLiteral("  ");
        strLine += row[3];
        // Rows without details end at their last word.
        while (strLine.endsWith(u' '))
            strLine.chop(1);
        strTable += strLine + u'\n';
    }
    return strTable;
}

} // namespace

// Also replaces format characters, such as zero-width and text direction marks, which could make a
// name look like another. One character replaces one, so the length stays the same.
QString Printable(const QString &strText)
{
    QString strSafe = strText;
    for (QChar &ch : strSafe) {
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            ch = u'?';
    }
    return strSafe;
}

// Divides by 1024 until the value is below 1024: 3145728 becomes 3072, then 3, shown as "3.0 MiB".
// Counts below 1024 are shown as whole bytes.
QString Bytes(double nBytes)
{
    if (nBytes < 1024)
        return QStringLiteral("%1 B").arg(qint64(nBytes));
    const char *const aUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    double nValue = nBytes / 1024;
    size_t nUnit = 0;
    // The second condition stops at the last unit, so 2048 TiB stays "2048.0 TiB" and the index
    // never leaves the array.
    while (nValue >= 1024 && nUnit + 1 < std::size(aUnits)) {
        nValue /= 1024;
        ++nUnit;
    }
    return QStringLiteral("%1 %2").arg(nValue, 0, 'f', 1).arg(QLatin1String(aUnits[nUnit]));
}

QString Table(const QJsonObject &status, const QDateTime &now)
{
    QString strHead;
    if (const QString strFile = Text(status, "file"); !strFile.isEmpty())
        strHead = QStringLiteral("File: ") + strFile + u'\n';
    const QJsonArray aServers = status.value(QLatin1String("servers")).toArray();
    if (aServers.isEmpty())
        return strHead + QStringLiteral("No servers.\n");
    // The headings are an ordinary row, so they take part in the widths: the STATE column is at
    // least five characters wide.
    std::vector<Row> aRows{{QStringLiteral("NAME"), QStringLiteral("STATE"),
                            QStringLiteral("SINCE"), QStringLiteral("DETAILS")}};
    for (const QJsonValue &value : aServers) {
        const QJsonObject server = value.toObject();
        // Two blanks per level: the label of a server at depth 1 starts after two blanks and its
        // forwards after four.
        const QString strIndent(2 * server.value(QLatin1String("depth")).toInt(), u' ');
        aRows.push_back({strIndent + Text(server, "label"), Text(server, "state"),
                         ShortTime(server.value(QLatin1String("since")).toString(), now),
                         ServerDetails(server, now)});
        for (const QJsonValue &forwardValue : server.value(QLatin1String("forwards")).toArray()) {
            const QJsonObject forward = forwardValue.toObject();
            aRows.push_back({strIndent + QStringLiteral("  ") + Text(forward, "label"),
                             Text(forward, "state"), QString(), ForwardDetails(forward)});
        }
    }
    return strHead + Aligned(aRows);
}

QString EventLine(const QJsonObject &event)
{
    const QDateTime at =
        QDateTime::fromString(event.value(QLatin1String("at")).toString(), Qt::ISODateWithMs)
            .toLocalTime();
    QString strWhy = Text(event, "reason");
    if (const QString strDetail = Text(event, "detail"); !strDetail.isEmpty())
        strWhy += QStringLiteral(": ") + strDetail;
    // A forward is named after its server.
    QString strLabel = Text(event, "label");
    if (const QString strServer = Text(event, "server"); !strServer.isEmpty())
        strLabel = strServer + u' ' + strLabel;
    // All five texts are put in by one arg() call, so a label or detail that contains "%1" is not
    // filled in again.
    return QStringLiteral("%1 %2: %3 -> %4 (%5)")
        .arg(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), strLabel, Text(event, "old"),
             Text(event, "new"), strWhy);
}

} // namespace StatusTable
