// The control socket served in this process, with real sockets: the file's
// mode, a socket file left by a program that died, a second Velmora on the
// same path, a watch, and a peer of another user, closed unheard.
#include "control/ControlServer.h"
#include "SocketPeers.h"
#include "control/ControlClient.h"
#include "control/ControlRequest.h"
#include "control/ControlService.h"
#include "engine/TunDocument.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Used both for keeping the event loop going and for the client's reads, so a server that stays
// silent fails a test instead of hanging it.
constexpr int kServeMs = 20000;

// Keeps the server's event loop going until the client's work is done.
template <typename T>
T ServeUntil(std::future<T> &future)
{
    QDeadlineTimer deadline(kServeMs);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           !deadline.hasExpired())
        QTest::qWait(5);
    // If the deadline passed first, get() still blocks until the client's thread returns, and that
    // relies on the client's own read limit.
    return future.get();
}

// One request and its first reply line, from another thread.
QJsonObject Ask(const QString &strPath, const CControlRequest &request)
{
    // The client blocks while it waits, and the server answers only when this thread's event loop
    // runs, so on one thread each would wait for the other. The path and request are copied into
    // the task. Any failed step returns an empty object, which then fails the caller's comparison:
    // a missing "version" reads as 0, not 1.
    auto future = std::async(std::launch::async, [strPath, request] {
        CControlClient client;
        QByteArray line;
        if (client.Connect(strPath) != CControlClient::EConnect::Connected ||
            !client.Send(request.Encode()) ||
            client.ReadLine(&line, -1, kServeMs) != CControlClient::ERead::Line)
            return QJsonObject();
        return QJsonDocument::fromJson(line).object();
    });
    return ServeUntil(future);
}

CControlRequest StatusRequest()
{
    // Relies on status being the command of a newly made request.
    return CControlRequest();
}

// Each test gets a fresh folder, document and service. The service is made from the document and
// so must be declared after it; members are destroyed in reverse, which lets the service go first.
class ControlServerTest : public testing::Test
{
protected:
    // Adds the single server the tests count on: a status lists exactly one, and its label is
    // "ann@alpha:22".
    void SetUp() override
    {
        CTunFields fields;
        fields.nType = TUN_SERVER;
        fields.strUser = QStringLiteral("ann");
        fields.strHost = QStringLiteral("alpha");
        fields.nPort = 22;
        m_pAlpha = m_document.Add(fields, m_document.Internet());
    }
    // Runs after the test body, when the control servers made there as local variables are already
    // gone.
    void TearDown() override { m_document.Close(); }

    QString SocketPath() const { return m_dir.filePath(QStringLiteral("control")); }

    QTemporaryDir m_dir;
    CTunDocument m_document;
    CControlService m_service{m_document};
    _TUNDATA *m_pAlpha = nullptr;
};

// The inner block is there to destroy the server, so that the last check sees whether its socket
// file went with it.
TEST_F(ControlServerTest, AnswersOnAPrivateSocketAndRemovesItsFile)
{
    {
        CControlServer server(m_service);
        QString strError;
        ASSERT_TRUE(server.Listen(SocketPath(), &strError)) << strError.toStdString();
        struct stat st
        {
        };
        // lstat does not follow links, so a symbolic link to a socket would fail the next check.
        ASSERT_EQ(::lstat(SocketPath().toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const QJsonObject status = Ask(SocketPath(), StatusRequest());
        EXPECT_EQ(status.value(QLatin1String("servers")).toArray().size(), 1);
    }
    EXPECT_FALSE(QFile::exists(SocketPath()));
}

TEST_F(ControlServerTest, ReplacesTheSocketOfAProgramThatDied)
{
    // Leaves a socket file with no listener behind it, which Listen must tell apart from the live
    // one in the next test.
    ASSERT_TRUE(SocketPeers::LeaveStaleSocket(SocketPath()));
    CControlServer server(m_service);
    QString strError;
    ASSERT_TRUE(server.Listen(SocketPath(), &strError)) << strError.toStdString();
    // Listening is not proof enough; a reply with version 1 shows that clients reach the new
    // socket.
    EXPECT_EQ(Ask(SocketPath(), StatusRequest()).value(QLatin1String("version")).toInt(), 1);
}

TEST_F(ControlServerTest, LeavesTheSocketOfAnotherRunningVelmoraAlone)
{
    CControlServer first(m_service);
    QString strError;
    ASSERT_TRUE(first.Listen(SocketPath(), &strError)) << strError.toStdString();
    {
        // The second server gets a document to which nothing was added, so the one server in the
        // final status can come only from the first. The block also destroys the second before
        // that request: had its end removed the socket file, the request would fail.
        CTunDocument otherDocument;
        CControlService otherService(otherDocument);
        CControlServer second(otherService);
        EXPECT_FALSE(second.Listen(SocketPath(), &strError));
        EXPECT_TRUE(strError.contains(QStringLiteral("another Velmora"))) << strError.toStdString();
    }
    // The first still answers, with its own tree.
    EXPECT_EQ(Ask(SocketPath(), StatusRequest()).value(QLatin1String("servers")).toArray().size(),
              1);
}

TEST_F(ControlServerTest, WatchTellsEachChange)
{
    CControlServer server(m_service);
    QString strError;
    ASSERT_TRUE(server.Listen(SocketPath(), &strError)) << strError.toStdString();
    CControlClient client;
    // Connecting and sending work before the event loop runs, because the kernel queues the
    // connection and keeps the request until the server reads it.
    ASSERT_EQ(client.Connect(SocketPath()), CControlClient::EConnect::Connected);
    CControlRequest watch;
    watch.command = CControlRequest::ECommand::Watch;
    ASSERT_TRUE(client.Send(watch.Encode()));
    // The task uses the client by reference. That holds because ServeUntil waits for the task to
    // end, so two threads do not use the client at once. The result of ReadLine is not looked at:
    // an empty line becomes an empty object and fails the comparison.
    const auto ReadEvent = [&client] {
        auto future = std::async(std::launch::async, [&client] {
            QByteArray line;
            client.ReadLine(&line, -1, kServeMs);
            return QJsonDocument::fromJson(line).object();
        });
        return ServeUntil(future);
    };
    // Read before the state is changed, since this event confirms that the watch is in place. A
    // change made earlier could go untold.
    EXPECT_EQ(ReadEvent().value(QLatin1String("event")).toString(), QLatin1String("watching"));
    m_pAlpha->SetState(ST_CONNECTED);
    const QJsonObject event = ReadEvent();
    EXPECT_EQ(event.value(QLatin1String("event")).toString(), QLatin1String("state"));
    EXPECT_EQ(event.value(QLatin1String("label")).toString(), QLatin1String("ann@alpha:22"));
    EXPECT_EQ(event.value(QLatin1String("old")).toString(), QLatin1String("disconnected"));
    EXPECT_EQ(event.value(QLatin1String("new")).toString(), QLatin1String("connected"));
    EXPECT_EQ(event.value(QLatin1String("reason")).toString(), QLatin1String("connected"));
}

// What the peer of another user got (see SocketPeers::PeerResult). The server
// runs in this process: its events are handled while the peer waits.
int OtherUsersPeer(const QString &strPath, const QByteArray &request)
{
    const pid_t pid = SocketPeers::StartOtherUsersPeer(strPath, request, 30);
    int nStatus = 0;
    QDeadlineTimer deadline(kServeMs);
    // WNOHANG returns 0 while the child runs, so the loop can handle the server's events between
    // two looks. A blocking wait would stop the very server the peer is talking to. The check on
    // pid skips the loop when no child was started.
    while (pid > 0 && ::waitpid(pid, &nStatus, WNOHANG) == 0 && !deadline.hasExpired())
        QTest::qWait(5);
    return SocketPeers::PeerResult(nStatus);
}

TEST_F(ControlServerTest, PeerOfAnotherUserIsClosedUnheard)
{
    // Taking on another user's id needs root, so an ordinary run reports the test as skipped and
    // not as passed.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    CControlServer server(m_service);
    QString strError;
    ASSERT_TRUE(server.Listen(SocketPath(), &strError)) << strError.toStdString();
    // The door opened on purpose, so that the user id check is what stands.
    ASSERT_EQ(::chmod(m_dir.path().toLocal8Bit().constData(), 0711), 0);
    // Connecting needs write permission on the socket file and search permission on its folder;
    // 0666 and 0711 grant both to other users.
    ASSERT_EQ(::chmod(SocketPath().toLocal8Bit().constData(), 0666), 0);
    CControlRequest disconnect;
    disconnect.command = CControlRequest::ECommand::Disconnect;
    disconnect.bAll = true;
    // Connected first, so that the peer's request to disconnect all would have something to
    // change. The state is compared again after the peer has gone.
    m_pAlpha->SetState(ST_CONNECTED);
    EXPECT_EQ(OtherUsersPeer(SocketPath(), disconnect.Encode()), 0);
    // Shows that the peer did reach the server and was turned away there, and did not simply fail
    // to connect.
    EXPECT_EQ(server.RefusedPeers(), 1);
    EXPECT_EQ(m_pAlpha->GetState(), uint32_t(ST_CONNECTED));
    // This user's own request is still served.
    EXPECT_EQ(Ask(SocketPath(), StatusRequest()).value(QLatin1String("version")).toInt(), 1);
}

} // namespace
