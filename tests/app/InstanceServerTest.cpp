// The hand-over socket with real sockets: a message that arrives, a socket file
// that nobody listens on any more, peers that send what no start sends, and a
// peer of another user, which is dropped unheard.
#include "app/InstanceServer.h"
#include "app/InstanceClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <ostream>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 10000;

// A connected AF_UNIX socket, or -1.
int ConnectTo(const QString &strPath)
{
    const QByteArray path = strPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends bytes and reads until the server closes: what it answered, or "refused"
// when the connection could not be made. Half-closes after sending, so that a
// server waiting for more sees the end.
std::string SendRaw(const QString &strPath, const QByteArray &bytes)
{
    const int fd = ConnectTo(strPath);
    if (fd < 0)
        return "refused";
    // A server that drops the peer early may make the write fail: that is an answer too.
    (void)!::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string strAnswer;
    char buffer[64];
    ssize_t nRead;
    while ((nRead = ::read(fd, buffer, sizeof(buffer))) > 0)
        strAnswer.append(buffer, size_t(nRead));
    ::close(fd);
    return strAnswer;
}

// Keeps the server's event loop going until the future is ready.
template <typename T>
T Serve(std::future<T> &future)
{
    QDeadlineTimer deadline(kWaitMs);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           !deadline.hasExpired())
        QTest::qWait(10);
    return future.get();
}

class InstanceServerTest : public testing::Test
{
protected:
    QString SocketPath() const { return dir.filePath(QStringLiteral("window")); }

    QTemporaryDir dir;
    CInstanceServer server;
};

TEST_F(InstanceServerTest, DeliversTheMessageAndAnswersIt)
{
    QString strError;
    ASSERT_TRUE(server.Listen(SocketPath(), &strError)) << strError.toStdString();
    QSignalSpy received(&server, &CInstanceServer::Received);
    const CInstanceMessage message(QStringLiteral("/home/u"),
                                   {QStringLiteral("--connect"), QStringLiteral("a.tun")});
    std::future<InstanceClient::EHandOver> handOver = std::async(std::launch::async, [&] {
        return InstanceClient::HandOver(SocketPath(), message, kWaitMs);
    });
    EXPECT_EQ(Serve(handOver), InstanceClient::EHandOver::Delivered);
    ASSERT_EQ(received.size(), 1);
    const auto got = received[0][0].value<CInstanceMessage>();
    EXPECT_EQ(got.Args(), message.Args());
    EXPECT_EQ(got.TunnelFile(), QStringLiteral("/home/u/a.tun"));
    EXPECT_EQ(server.RefusedPeers(), 0);
}

TEST_F(InstanceServerTest, StaleSocketFileMeansNoneRunningAndIsReplaced)
{
    {
        // Listened once and gone without a word, as a killed window leaves it.
        const QByteArray path = SocketPath().toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(SocketPath()));
    const CInstanceMessage message(QStringLiteral("/"), {});
    EXPECT_EQ(InstanceClient::HandOver(SocketPath(), message, kWaitMs),
              InstanceClient::EHandOver::NoneRunning);
    EXPECT_EQ(InstanceClient::HandOver(dir.filePath(QStringLiteral("none")), message, kWaitMs),
              InstanceClient::EHandOver::NoneRunning);

    QString strError;
    ASSERT_TRUE(server.Listen(SocketPath(), &strError)) << strError.toStdString();
    std::future<InstanceClient::EHandOver> handOver = std::async(std::launch::async, [&] {
        return InstanceClient::HandOver(SocketPath(), message, kWaitMs);
    });
    EXPECT_EQ(Serve(handOver), InstanceClient::EHandOver::Delivered);
}

struct BadPeerRow
{
    const char *pszName;
    QByteArray bytes;
};

void PrintTo(const BadPeerRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class BadPeerTest : public InstanceServerTest, public testing::WithParamInterface<BadPeerRow>
{
};

TEST_P(BadPeerTest, IsDroppedWithoutAnswer)
{
    QString strError;
    ASSERT_TRUE(server.Listen(SocketPath(), &strError)) << strError.toStdString();
    QSignalSpy received(&server, &CInstanceServer::Received);
    std::future<std::string> answer =
        std::async(std::launch::async, [&] { return SendRaw(SocketPath(), GetParam().bytes); });
    EXPECT_EQ(Serve(answer), "");
    EXPECT_EQ(received.size(), 0);

    // The server goes on serving.
    const CInstanceMessage message(QStringLiteral("/"), {});
    std::future<InstanceClient::EHandOver> handOver = std::async(std::launch::async, [&] {
        return InstanceClient::HandOver(SocketPath(), message, kWaitMs);
    });
    EXPECT_EQ(Serve(handOver), InstanceClient::EHandOver::Delivered);
}

QByteArray Oversize()
{
    QByteArray bytes("\0\1\0\1", 4); // 65537
    bytes.append(QByteArray(70000, '{'));
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, BadPeerTest,
    testing::Values(
        BadPeerRow{"Nothing", QByteArray()}, BadPeerRow{"HalfAHeader", QByteArray("\0\0", 2)},
        BadPeerRow{"Garbage", QByteArray("\0\0\0\5hello", 9)}, BadPeerRow{"Oversize", Oversize()},
        BadPeerRow{"Truncated", CInstanceMessage(QStringLiteral("/"), {}).Encode().chopped(2)}),
    [](const auto &info) { return std::string(info.param.pszName); });

// Only root can be another user for a moment: a child that became "nobody"
// connects (the folder is opened to it for the test; the window's own folder is
// private) and sends a good message.
TEST_F(InstanceServerTest, PeerOfAnotherUserIsDroppedUnheard)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    const passwd *pNobody = ::getpwnam("nobody");
    if (!pNobody)
        GTEST_SKIP() << "no user nobody";
    QString strError;
    ASSERT_TRUE(server.Listen(SocketPath(), &strError)) << strError.toStdString();
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::chmod(SocketPath().toLocal8Bit().constData(), 0777), 0);
    QSignalSpy received(&server, &CInstanceServer::Received);
    const QByteArray message =
        CInstanceMessage(QStringLiteral("/"), {QStringLiteral("/f.tun")}).Encode();

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(pNobody->pw_gid) != 0 || ::setuid(pNobody->pw_uid) != 0)
            ::_exit(3);
        const std::string strAnswer = SendRaw(SocketPath(), message);
        ::_exit(strAnswer == "refused" ? 2 : strAnswer.empty() ? 0 : 1);
    }
    int nStatus = 0;
    QDeadlineTimer deadline(kWaitMs);
    while (::waitpid(pid, &nStatus, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &nStatus, 0);
            FAIL() << "the child did not end";
        }
        QTest::qWait(10);
    }
    ASSERT_TRUE(WIFEXITED(nStatus));
    // 0: connected, got no answer; 1: was answered; 2: could not connect.
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_EQ(server.RefusedPeers(), 1);
    EXPECT_EQ(received.size(), 0);
}

} // namespace
