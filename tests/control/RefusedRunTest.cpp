// What the running Velmora refuses on its control socket, and that refusing
// changes nothing: a peer of another user (closed before a byte of it is
// read), and bytes that are no request (an error line, never an action).
// Also: a socket file left by a Velmora that died does not keep the next one
// from answering.
#include "ControlRunSupport.h"
#include "SocketPeers.h"
#include "TunBytes.h"
#include "control/ControlExit.h"

#include <QFile>
#include <QJsonDocument>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>

namespace {

constexpr int kPeerMs = 30000;

// Connects as user 65534 and sends a disconnect of every server. -1: it could
// not connect; else how many bytes it was answered before the end (at most 99).
int RequestAsAnotherUser(const QString &strPath)
{
    const QByteArray request = R"({"version":1,"command":"disconnect","all":true})"
                               "\n";
    const pid_t pid = SocketPeers::StartOtherUsersPeer(strPath, request, kPeerMs / 1000);
    int nStatus = 0;
    if (pid < 0 || ::waitpid(pid, &nStatus, 0) != pid)
        return -2;
    return SocketPeers::PeerResult(nStatus);
}

struct OtherUserCase
{
    const char *pszName;
    // The folders and the socket opened to everyone, so that only the user id
    // check stands in the way.
    bool bDoorOpened;
    int nAnswer;
};

void PrintTo(const OtherUserCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const OtherUserCase kOtherUsers[] = {
    {"PrivateFolderKeepsItOut", false, -1},
    {"UserIdCheckClosesIt", true, 0},
};

class ControlOtherUserRunTest : public ControlRunTest,
                                public testing::WithParamInterface<OtherUserCase>
{
};

TEST_P(ControlOtherUserRunTest, GetsNothingAndChangesNothing)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const OtherUserCase &row = GetParam();
    if (row.bDoorOpened) {
        for (const QString &strFolder :
             {QString(), QStringLiteral("run"), QStringLiteral("run/velmora")})
            ASSERT_EQ(::chmod(m_home.FilePath(strFolder).toLocal8Bit().constData(), 0711), 0);
        ASSERT_EQ(::chmod(SocketPath().toLocal8Bit().constData(), 0666), 0);
    }
    const QMap<QString, QString> before = States(Status());
    const QStringList aLinesBefore = StateLines();
    EXPECT_EQ(RequestAsAnotherUser(SocketPath()), row.nAnswer);
    // Its own user is still served, and nothing was disconnected.
    EXPECT_EQ(States(Status()), before);
    EXPECT_EQ(StateLines(), aLinesBefore);
}

INSTANTIATE_TEST_SUITE_P(Peers, ControlOtherUserRunTest, testing::ValuesIn(kOtherUsers),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct GarbageCase
{
    const char *pszName;
    QByteArray bytes;
    QString strKind; // the error's kind; empty: no answer at all
};

void PrintTo(const GarbageCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const GarbageCase kGarbage[] = {
    {"Text", "disconnect --all\n", "bad-request"},
    {"Binary", QByteArray("\0\xff\xfe\x01{\n", 6), "bad-request"},
    {"OtherVersion",
     R"({"version":2,"command":"disconnect","all":true})"
     "\n",
     "bad-request"},
    {"UnknownCommand",
     R"({"version":1,"command":"quit"})"
     "\n",
     "bad-request"},
    {"WronglyTyped",
     R"({"version":1,"command":"disconnect","all":"true"})"
     "\n",
     "bad-request"},
    {"UnknownField",
     R"({"version":1,"command":"disconnect","all":true,"run":"/bin/sh"})"
     "\n",
     "bad-request"},
    {"Oversized", R"({"version":1,"command":"disconnect","names":[")" + QByteArray(70000, 'a'),
     "bad-request"},
    {"NameThatLooksLikeACommand",
     R"({"version":1,"command":"disconnect","names":["$(touch pwned); touch pwned"]})"
     "\n",
     "unknown-name"},
    {"NothingThenEnd", "", ""},
};

class ControlGarbageRunTest : public ControlRunTest, public testing::WithParamInterface<GarbageCase>
{
protected:
    // Sends the bytes, ends the sending side and reads the answer to its end.
    QByteArray SendRaw(const QByteArray &bytes) const
    {
        const sockaddr_un address = SocketPeers::SocketAddress(SocketPath().toLocal8Bit());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return "cannot connect";
        }
        (void)!::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        QByteArray answer;
        char buffer[4096];
        ssize_t nRead;
        while ((nRead = ::read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, nRead);
        ::close(fd);
        return answer;
    }
};

TEST_P(ControlGarbageRunTest, AnswersWithAnErrorAndChangesNothing)
{
    const GarbageCase &row = GetParam();
    const QMap<QString, QString> before = States(Status());
    const QStringList aLinesBefore = StateLines();
    const QByteArray answer = SendRaw(row.bytes);
    if (row.strKind.isEmpty()) {
        EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
    } else {
        ASSERT_TRUE(answer.endsWith('\n')) << answer.toStdString();
        EXPECT_EQ(answer.count('\n'), 1) << answer.toStdString();
        const QJsonObject reply = QJsonDocument::fromJson(answer).object();
        EXPECT_EQ(reply[QLatin1String("version")].toInt(), 1);
        EXPECT_EQ(reply[QLatin1String("error")][QLatin1String("kind")].toString(), row.strKind)
            << answer.toStdString();
    }
    EXPECT_EQ(States(Status()), before);
    EXPECT_EQ(StateLines(), aLinesBefore);
    EXPECT_FALSE(QFile::exists(m_home.FilePath(QStringLiteral("pwned"))));
}

INSTANTIATE_TEST_SUITE_P(Bytes, ControlGarbageRunTest, testing::ValuesIn(kGarbage),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(ControlStaleSocketRunTest, NextVelmoraReplacesTheSocketOfOneThatDied)
{
    CHeadlessHome home;
    ControlRunTest::PrepareHome(home);
    const QString strFolder = home.FilePath(QStringLiteral("run/velmora"));
    ASSERT_EQ(::mkdir(strFolder.toLocal8Bit().constData(), 0700), 0);
    const sockaddr_un address =
        SocketPeers::SocketAddress((strFolder + QStringLiteral("/control")).toLocal8Bit());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);

    home.WriteScript(QStringLiteral("beta"), CHeadlessHome::LoginScript("beta up"));
    const QString strFile =
        home.WriteFile(QStringLiteral("one.tun"),
                       TunBytes::File(TunBytes::Internet({TunBytes::Server("ann", "beta")})));
    CHeadlessProcess velmora;
    velmora.Start(home, {QStringLiteral("--headless"), strFile});
    ASSERT_TRUE(velmora.WaitForLine(QStringLiteral("ann@beta:22: connected"), kPeerMs))
        << velmora.Lines().join(u'\n').toStdString();
    const CCommandRun run = ControlRunTest::Velmora(home, {QStringLiteral("status")});
    EXPECT_EQ(run.nExitCode, CONTROL_OK) << run.strErr.toStdString();
    EXPECT_TRUE(run.strOut.contains(QStringLiteral("ann@beta:22  connected")))
        << run.strOut.toStdString();
    EXPECT_FALSE(velmora.Lines().join(u'\n').contains(QStringLiteral("control socket")));
}

} // namespace
