// `velmora status` against the running headless Velmora: the JSON and the
// table say what the tree holds, in tree order; and every command without a
// running Velmora, or with a wrong command line, ends with its own code.
#include "ControlRunSupport.h"
#include "SocketPeers.h"
#include "control/ControlExit.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <ostream>

namespace {

// Makes one key of every object comparable as a list of text. Null becomes empty text, so a count
// of 0 and an unknown count stay apart: "0" against "".
QStringList Column(const QJsonArray &aObjects, const char *pszKey)
{
    QStringList aValues;
    for (const QJsonValue &value : aObjects)
        aValues << value.toObject().value(QLatin1String(pszKey)).toVariant().toString();
    return aValues;
}

// Checks the JSON first and then the table of a second command. The table's file line is compared
// with the JSON's value, and its rows with the same labels and states.
TEST_F(ControlRunTest, StatusMatchesTheTree)
{
    const QJsonObject status = Status();
    EXPECT_EQ(status.value(QLatin1String("version")).toInt(), 1);
    EXPECT_EQ(status.value(QLatin1String("file")).toString(),
              QFileInfo(m_home.FilePath(QStringLiteral("sample.tun"))).absoluteFilePath());
    const QJsonArray aServers = status.value(QLatin1String("servers")).toArray();
    EXPECT_EQ(Column(aServers, "label"), QStringList({kAlpha, Gamma(), kBeta, kDelta}));
    EXPECT_EQ(Column(aServers, "type"), QStringList({"server", "chained", "server", "server"}));
    EXPECT_EQ(Column(aServers, "parent"), QStringList({"", kAlpha, "", ""}));
    EXPECT_EQ(Column(aServers, "depth"), QStringList({"0", "1", "0", "0"}));
    EXPECT_EQ(Column(aServers, "host"), QStringList({"alpha", "gamma", "beta", "delta"}));
    EXPECT_EQ(Column(aServers, "state"),
              QStringList({"connected", "connected", "connected", "failed"}));
    EXPECT_EQ(Column(aServers, "reason"),
              QStringList({"connected", "connected", "connected", "connect failed"}));
    // The times are real ones and cannot be foretold, so only their form is checked. Delta must
    // have one too, since a failed attempt is also a change.
    for (const QJsonValue &server : aServers)
        EXPECT_TRUE(
            QDateTime::fromString(server[QLatin1String("since")].toString(), Qt::ISODateWithMs)
                .isValid());

    const QJsonArray aForwards = aServers[0][QLatin1String("forwards")].toArray();
    EXPECT_EQ(Column(aForwards, "label"),
              QStringList({QStringLiteral("L%1:web:80").arg(m_nWebPort), "R9000:db:5432"}));
    EXPECT_EQ(Column(aForwards, "type"), QStringList({"local", "remote"}));
    EXPECT_EQ(Column(aForwards, "port"), QStringList({QString::number(m_nWebPort), "9000"}));
    EXPECT_EQ(Column(aForwards, "chosen"), QStringList({"true", "false"}));
    EXPECT_EQ(Column(aForwards, "state"), QStringList({"listening", "listening"}));
    // The client's own figures are read; a remote forward's are not.
    EXPECT_EQ(Column(aForwards, "counted"), QStringList({"true", "false"}));
    // Web's figures were read and show no open connection, while db has no figure at all.
    EXPECT_EQ(Column(aForwards, "open"), QStringList({"0", ""}));
    EXPECT_TRUE(aForwards[1][QLatin1String("bytesSent")].isNull());
    for (int i : {1, 2, 3})
        EXPECT_TRUE(aServers[i][QLatin1String("forwards")].toArray().isEmpty());

    // The table: the same rows, forwards and chained servers indented.
    const CCommandRun table = Velmora({QStringLiteral("status")});
    ASSERT_EQ(table.nExitCode, CONTROL_OK) << table.strErr.toStdString();
    QStringList aRows = table.strOut.split(u'\n', Qt::SkipEmptyParts);
    // The file line, the heading, four servers and alpha's two forwards make 8. It has to be an
    // ASSERT, because after the first two rows are taken off, the loop below uses each row's index
    // for the lists of six.
    ASSERT_EQ(aRows.size(), 8) << table.strOut.toStdString();
    EXPECT_EQ(aRows.takeFirst(),
              QStringLiteral("File: ") + status[QLatin1String("file")].toString());
    EXPECT_TRUE(aRows.takeFirst().startsWith(QStringLiteral("NAME ")));
    // The blank after each name makes sure that the name ends there; otherwise a longer port with
    // the same first digits would pass. The leading blanks are the indent of forwards and chained
    // servers.
    const QStringList aStarts = {
        kAlpha + QStringLiteral(" "),       QStringLiteral("  L%1:web:80 ").arg(m_nWebPort),
        QStringLiteral("  R9000:db:5432 "), QStringLiteral("  ") + Gamma() + QStringLiteral(" "),
        kBeta + QStringLiteral(" "),        kDelta + QStringLiteral(" ")};
    const QStringList aStates = {"connected", "listening", "listening",
                                 "connected", "connected", "failed"};
    for (qsizetype i = 0; i < aRows.size(); ++i) {
        EXPECT_TRUE(aRows[i].startsWith(aStarts[i])) << aRows[i].toStdString();
        // The place of the state column is read off alpha's row, whose state is "connected", and
        // then used for every row. The first word from that place must be the row's state, so a
        // column that does not line up fails as well.
        EXPECT_EQ(aRows[i].mid(aRows[0].indexOf(QStringLiteral("connected"))).section(u' ', 0, 0),
                  aStates[i])
            << aRows[i].toStdString();
    }
    // Row 2 is db, the remote forward, once the file line and heading are gone.
    EXPECT_TRUE(aRows[2].contains(QStringLiteral("remote forwards are not counted")));
}

// One command line run where no Velmora answers. strOut and strErr are parts that the output must
// contain, not the whole of it.
struct NoVelmoraCase
{
    const char *pszName;
    QStringList aArgs;
    // What the run-time folder holds: nothing, an empty folder, or a socket file
    // of a program that died.
    enum
    {
        NoFolder,
        EmptyFolder,
        StaleSocket
    } left;
    int nExitCode;
    QString strOut;
    QString strErr;
};

// Lets GoogleTest name the row in a failure instead of dumping its bytes.
void PrintTo(const NoVelmoraCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Must stay above the table, whose rows copy it while the file's constants are initialized in
// order.
const QString kNotRunning = QStringLiteral("velmora: no Velmora of this user is running");

// A missing folder, an empty one and a dead socket must all read as "not running". The rows with a
// wrong command line and the one with --help also have no Velmora to talk to, yet end with
// CONTROL_USAGE or CONTROL_OK, so the command line has to be judged before the socket is tried.
const NoVelmoraCase kNoVelmoraCases[] = {
    {"Status", {"status"}, NoVelmoraCase::NoFolder, CONTROL_NOT_RUNNING, "", kNotRunning},
    {"StatusJson",
     {"status", "--json"},
     NoVelmoraCase::EmptyFolder,
     CONTROL_NOT_RUNNING,
     "",
     kNotRunning},
    {"Connect",
     {"connect", "ann"},
     NoVelmoraCase::StaleSocket,
     CONTROL_NOT_RUNNING,
     "",
     kNotRunning},
    {"DisconnectAll",
     {"disconnect", "--all"},
     NoVelmoraCase::NoFolder,
     CONTROL_NOT_RUNNING,
     "",
     kNotRunning},
    {"Watch", {"watch"}, NoVelmoraCase::StaleSocket, CONTROL_NOT_RUNNING, "", kNotRunning},
    {"StatusWithName",
     {"status", "ann"},
     NoVelmoraCase::NoFolder,
     CONTROL_USAGE,
     "",
     "velmora: status takes no names\nUsage: velmora status [--json]"},
    {"ConnectWithoutNames",
     {"connect"},
     NoVelmoraCase::NoFolder,
     CONTROL_USAGE,
     "",
     "Usage: velmora connect [--json] NAME... | --all"},
    {"WatchUnknownOption",
     {"watch", "--since"},
     NoVelmoraCase::NoFolder,
     CONTROL_USAGE,
     "",
     "watch: unknown option --since\nUsage: velmora watch [--json]"},
    {"Help",
     {"disconnect", "--help"},
     NoVelmoraCase::NoFolder,
     CONTROL_OK,
     "Usage: velmora status [--json]",
     ""},
};

class ControlNoVelmoraTest : public testing::TestWithParam<NoVelmoraCase>
{
};

// Builds what the row says was left in the run-time folder, runs the command once, and then checks
// the exit code, both outputs and the folder itself.
TEST_P(ControlNoVelmoraTest, SaysSoAndEndsWithItsCode)
{
    const NoVelmoraCase &row = GetParam();
    CHeadlessHome home;
    ControlRunTest::PrepareHome(home);
    const QString strFolder = home.FilePath(QStringLiteral("run/velmora"));
    if (row.left != NoVelmoraCase::NoFolder) {
        // mkdir makes only the last folder of the path, so "run" must already exist once
        // PrepareHome is done.
        ASSERT_EQ(::mkdir(strFolder.toLocal8Bit().constData(), 0700), 0);
    }
    // The socket file needs the folder made just above, so this has to come second.
    if (row.left == NoVelmoraCase::StaleSocket) {
        ASSERT_TRUE(SocketPeers::LeaveStaleSocket(strFolder + QStringLiteral("/control")));
    }
    const CCommandRun run = ControlRunTest::Velmora(home, row.aArgs);
    // A command that did not end has no exit code worth comparing, so the test stops here.
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(run.nExitCode, row.nExitCode) << run.strErr.toStdString();
    EXPECT_TRUE(run.strOut.contains(row.strOut)) << run.strOut.toStdString();
    EXPECT_TRUE(run.strErr.contains(row.strErr)) << run.strErr.toStdString();
    // Asking creates nothing: the run-time folder is the running Velmora's.
    EXPECT_EQ(QDir(strFolder).exists(), row.left != NoVelmoraCase::NoFolder);
}

// Each pszName becomes part of a test name and must be unique, with letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Commands, ControlNoVelmoraTest, testing::ValuesIn(kNoVelmoraCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
