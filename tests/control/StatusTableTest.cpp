// The text forms of status and watch for a terminal: figures a person reads,
// times with their day when it is not today, and names from a tunnel file
// that cannot drive the terminal.
#include "control/StatusTable.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Broken JSON gives an empty object and no error, so a slip in a literal shows up only as a table
// that lacks its rows.
QJsonObject Parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// The fixed "today" of these tests, in local time because the table prints local times. It keeps
// the results independent of the day they run.
const QDateTime kNow = QDateTime(QDate(2024, 5, 2), QTime(12, 0), Qt::UTC).toLocalTime();

// The server has waited since 26 hours before kNow, which is another day in any time zone, so that
// time needs its date. The next try is 30 seconds after kNow, on the same day, and shows the clock
// time alone.
TEST(StatusTableText, CountedForwardAndOlderTimes)
{
    const QJsonObject status = Parsed(R"({"version":1,"file":"/home/u/work.tun","servers":[
        {"label":"ann@alpha:22","depth":0,"state":"waiting","since":"2024-05-01T10:00:00.000Z",
         "reason":"waiting","detail":null,"retryAt":"2024-05-02T12:00:30.000Z","forwards":[
           {"label":"L8080:web:80","type":"local","port":8080,"chosen":true,"state":"listening",
            "counted":true,"open":2,"bytesSent":1536,"bytesReceived":3221225472}]}]})");
    // Converted to local time just like the table's own, so the test holds in any time zone.
    const QString strSince = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString strRetry = QDateTime(QDate(2024, 5, 2), QTime(12, 0, 30), Qt::UTC)
                                 .toLocalTime()
                                 .toString(QStringLiteral("HH:mm:ss"));
    const QStringList aLines = StatusTable::Table(status, kNow).split(u'\n');
    // The file line, the heading, the server, its forward, and the empty piece after the last
    // newline.
    ASSERT_EQ(aLines.size(), 5) << StatusTable::Table(status, kNow).toStdString();
    EXPECT_EQ(aLines[0], QStringLiteral("File: /home/u/work.tun"));
    EXPECT_TRUE(aLines[2].startsWith(QStringLiteral("ann@alpha:22    waiting    ") + strSince))
        << aLines[2].toStdString();
    EXPECT_TRUE(aLines[2].endsWith(QStringLiteral("waiting, next try at ") + strRetry));
    EXPECT_TRUE(aLines[3].startsWith(QStringLiteral("  L8080:web:80  listening")));
    // Units go by 1024: 1536 / 1024 is 1.5 KiB, and 3221225472 is 3 * 1024 * 1024 * 1024, so 3.0
    // GiB.
    EXPECT_TRUE(aLines[3].endsWith(
        QStringLiteral("port 8080 (chosen), 2 open, 1.5 KiB sent, 3.0 GiB received")))
        << aLines[3].toStdString();
}

TEST(StatusTableText, NamesCannotDriveTheTerminal)
{
    // ESC, the one-byte CSI, BEL and a right-to-left override, as a hostile
    // tunnel file could put them into a host name.
    const QString strHostile = QStringLiteral("ann@a\x1b[2Jb\u009b31mc\x07\u202Ed:22");
    const QString strSafe = QStringLiteral("ann@a?[2Jb?31mc??d:22");
    QJsonObject server{{"label", strHostile},
                       {"depth", 0},
                       {"state", "failed"},
                       {"reason", "connect failed"},
                       {"detail", QStringLiteral("no\x1b]0;x\x07")},
                       {"forwards", QJsonArray()}};
    const QString strTable =
        StatusTable::Table({{"version", 1}, {"servers", QJsonArray{server}}}, kNow);
    EXPECT_TRUE(strTable.contains(strSafe)) << strTable.toStdString();
    EXPECT_TRUE(strTable.contains(QStringLiteral("connect failed: no?]0;x?")));
    // Goes over the whole table, so a field that the checks above do not name is covered too.
    // Newlines are allowed because they separate the rows.
    for (QChar ch : strTable)
        EXPECT_TRUE(ch == u'\n' || ch.isPrint()) << int(ch.unicode());

    // A forward's event: the hostile name is in "server", and is printed before the forward's
    // label.
    const QJsonObject event{{"event", "state"},
                            {"label", "L1:w:1"},
                            {"server", strHostile},
                            {"old", "idle"},
                            {"new", "failed"},
                            {"reason", "forward failed"},
                            {"detail", QStringLiteral("held\r\nby nc")},
                            {"at", "2024-05-02T12:00:00.000Z"}};
    const QString strLine = StatusTable::EventLine(event);
    // CR and LF become one "?" each, so a detail cannot break the event into a second line.
    EXPECT_TRUE(strLine.endsWith(
        strSafe + QStringLiteral(" L1:w:1: idle -> failed (forward failed: held??by nc)")))
        << strLine.toStdString();
}

} // namespace
