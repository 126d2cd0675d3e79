// The report goes only to a listener of the user the client runs as: a real
// listening socket in a process of its own, of this user or of another one.
#include "sshclient/PortReportSender.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An account that owns nothing of the test's: the stranger of these tests.
constexpr uid_t kStrangerUid = 65534;

// The listener's exit code: what it saw of the one client it waited for.
enum EListenerSaw
{
    kClosedUnread = 0, // a client came and went without a byte
    kReportCame = 1,   // a report came (and was answered)
    kNoClient = 2,
    kListenerFailed = 3,
};

// The listener process: becomes uid, listens at addr, says so on fdReady, and
// waits for one client until fdDone hangs up. Only async-signal-safe calls: the
// test program may run threads.
[[noreturn]] void ListenOnce(uid_t uid, const sockaddr_un &addr, int fdReady, int fdDone)
{
    if (uid != ::getuid() && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
                              ::setresuid(uid, uid, uid) != 0))
        ::_exit(kListenerFailed);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0)
        ::_exit(kListenerFailed);
    const char ready = 1;
    if (::write(fdReady, &ready, 1) != 1)
        ::_exit(kListenerFailed);
    ::close(fdReady);

    // A client that connected is queued before the sender returns, and fdDone
    // hangs up only after that: the listening socket is looked at first.
    pollfd waitClient[2] = {{fd, POLLIN, 0}, {fdDone, POLLIN, 0}};
    if (::poll(waitClient, 2, -1) <= 0 || !(waitClient[0].revents & POLLIN))
        ::_exit(kNoClient);
    const int fdClient = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fdClient < 0)
        ::_exit(kNoClient);
    pollfd waitReport[2] = {{fdClient, POLLIN, 0}, {fdDone, POLLIN, 0}};
    if (::poll(waitReport, 2, -1) <= 0 || !(waitReport[0].revents & (POLLIN | POLLHUP)))
        ::_exit(kListenerFailed);
    char buffer[256];
    const ssize_t n = ::recv(fdClient, buffer, sizeof buffer, 0);
    if (n == 0)
        ::_exit(kClosedUnread);
    if (n < 0)
        ::_exit(kListenerFailed);
    const unsigned char reply[4] = {uint8_t(n), 0, 0, 0};
    (void)::send(fdClient, reply, sizeof reply, MSG_NOSIGNAL);
    ::_exit(kReportCame);
}

struct CListenerRow
{
    const char *pszName;
    bool bStranger; // the listener runs as another user
    bool bSent;
    int nSaw;
};

void PrintTo(const CListenerRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ReportListenerTest : public testing::TestWithParam<CListenerRow>
{
protected:
    QTemporaryDir m_dir;
};

TEST_P(ReportListenerTest, OnlyAListenerOfThisUserGetsTheReport)
{
    const CListenerRow &row = GetParam();
    if (row.bStranger && ::getuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    ASSERT_TRUE(m_dir.isValid());
    const uid_t uid = row.bStranger ? kStrangerUid : ::getuid();
    // A folder the listener may make its socket in, as a squatted folder would be.
    const QByteArray folder = (m_dir.path() + "/listener").toLocal8Bit();
    ASSERT_EQ(::chmod(m_dir.path().toLocal8Bit().constData(), 0711), 0);
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    ASSERT_EQ(::chown(folder.constData(), uid, uid), 0);
    const std::string strSocket = folder.toStdString() + "/Velmora_1_2";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(strSocket.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, strSocket.data(), strSocket.size());

    int fdsReady[2];
    int fdsDone[2];
    ASSERT_EQ(::pipe2(fdsReady, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fdsDone, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fdsReady[0]);
        ::close(fdsDone[1]);
        ListenOnce(uid, addr, fdsReady[1], fdsDone[0]);
    }
    ::close(fdsReady[1]);
    ::close(fdsDone[0]);
    char ready = 0;
    const bool bListening = ::read(fdsReady[0], &ready, 1) == 1;
    ::close(fdsReady[0]);

    const bool bSent = bListening && SendPortReport(strSocket, "40000:intra:80", 10000, -1);
    ::close(fdsDone[1]); // the listener ends now whatever it saw
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(bListening) << "the listener could not start";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.nSaw) << "0: closed unread, 1: a report came";
    EXPECT_EQ(bSent, row.bSent);
}

INSTANTIATE_TEST_SUITE_P(Listeners, ReportListenerTest,
                         testing::Values(CListenerRow{"ThisUser", false, true, kReportCame},
                                         CListenerRow{"AnotherUser", true, false, kClosedUnread}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
