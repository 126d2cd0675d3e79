/*
 * Tests the path a port report takes from a local socket to a lookup. The table-driven tests put
 * report strings straight into CPortReports and check how they are parsed, matched and counted.
 * The channel tests run a real CPipeSrv in a temporary runtime folder: a client sends one message,
 * the listener thread answers with a byte count, and the handler appends the text to the shared
 * list that the tests poll. The rest covers stopping, reopening, stale names, foreign users and a
 * linked folder. The folder variable must be set before Create, and the server stopped before the
 * list goes away.
 */
#include "engine/PortReports.h"
#include "platform/PipeSrv.h"
#include "platform/RuntimePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct FindCase
{
    // Becomes part of the gtest name, so it must be unique in its table and hold only letters,
    // digits or underscores.
    const char *name;
    QStringList reports;
    const char *host;
    // Wider than a port on purpose: the table passes 65536 + 22 = 65558, whose low 16 bits are 22,
    // and expects it to match.
    uint32_t port;
    uint32_t expected;
};

class FindAssignedPortTest : public testing::TestWithParam<FindCase>
{
};

TEST_P(FindAssignedPortTest, ParsesLenientlyAndTakesTheFirstMatch)
{
    CPortReports reports;
    for (const QString &r : GetParam().reports)
        reports.Append(r);
    EXPECT_EQ(reports.FindAssignedPort(GetParam().host, GetParam().port), GetParam().expected);
}

// A report reads "assigned:host:port", and 0 means no match. For h and 80 the list "1:x:1",
// "40001:h:80", "40002:h:80" gives 40001: the first entry has another host and the third comes too
// late. Numbers may carry blanks, a sign or trailing text, so " +41000x:h: 22;" still gives 41000
// for port 22.
const FindCase kFindCases[] = {
    {"Plain", {"40000:h2:22"}, "h2", 22, 40000},
    {"HostCaseFolded", {"40000:h2:22"}, "H2", 22, 40000},
    {"OtherHost", {"40000:h2:22"}, "h3", 22, 0},
    {"OtherPort", {"40000:h2:22"}, "h2", 23, 0},
    {"PortLow16Bits", {"40000:h2:22"}, "h2", 65536 + 22, 40000},
    {"FirstMatchWins", {"1:x:1", "40001:h:80", "40002:h:80"}, "h", 80, 40001},
    {"NoColonMatchesOnlyEmptyHost", {"8080"}, "", 8080, 0},
    {"NoColonWithHost", {"8080"}, "h", 8080, 0},
    {"EmptyReport", {""}, "h", 0, 0},
    {"EmptyReportEmptyHost", {""}, "", 0, 0},
    {"LenientNumbers", {" +41000x:h: 22;"}, "h", 22, 41000},
    {"OneColonOnly", {"123:h"}, "h", 0, 0},
    {"NoReports", {}, "h", 22, 0},
};

INSTANTIATE_TEST_SUITE_P(Reports, FindAssignedPortTest, testing::ValuesIn(kFindCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct DynamicCase
{
    const char *name;
    QStringList reports;
    // Counts from zero over the reports without a destination, not over the whole list.
    int index;
    uint32_t expected;
};

class FindDynamicPortTest : public testing::TestWithParam<DynamicCase>
{
};

TEST_P(FindDynamicPortTest, CountsOnlyReportsWithoutADestination)
{
    CPortReports reports;
    for (const QString &r : GetParam().reports)
        reports.Append(r);
    EXPECT_EQ(reports.FindDynamicPort(GetParam().index), GetParam().expected);
}

// Only the form "port::" takes up an index. In "1:h:22", "40000::", "2:h:23", "40001::" index 1 is
// therefore 40001. "0::" takes up its index too, so a result of 0 can mean either a port not
// chosen or too few reports.
const DynamicCase kDynamicCases[] = {
    {"Plain", {"40000::"}, 0, 40000},
    {"InOrder", {"40000::", "40001::"}, 1, 40001},
    {"LocalReportsDoNotCount", {"1:h:22", "40000::", "2:h:23", "40001::"}, 1, 40001},
    {"NotChosenIsZero", {"0::", "40001::"}, 0, 0},
    {"FewerReports", {"40000::"}, 1, 0},
    {"EmptyOrOneColonReportsDoNotCount", {"", "7", "8:", "9::x", "40000::"}, 0, 40000},
    {"EmptyHostWithAPortIsNotDynamic", {"5::22"}, 0, 0},
    {"NoReports", {}, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Reports, FindDynamicPortTest, testing::ValuesIn(kDynamicCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LenientDecimal, ReadsLikeTheCLibrary)
{
    // Values beyond 32 bits are clamped to the nearest limit instead of wrapping. The lowest one
    // is written as a subtraction because 2147483648 does not fit an int before the minus is
    // applied.
    const std::pair<const char *, int32_t> cases[] = {{"", 0},
                                                      {"abc", 0},
                                                      {"  42", 42},
                                                      {"-7", -7},
                                                      {"+9z", 9},
                                                      {"12:34", 12},
                                                      {"99999999999", 2147483647},
                                                      {"-99999999999", -2147483647 - 1},
                                                      {"\t65535", 65535}};
    for (auto [text, value] : cases)
        EXPECT_EQ(CPortReports::LenientDecimal(QString::fromUtf8(text)), value) << text;
}

// A client of the report socket, as the ssh client side speaks it.
class ReportClient
{
public:
    explicit ReportClient(const QString &path)
    {
        // SOCK_SEQPACKET keeps message boundaries, so one send is one whole report and one recv is
        // one whole reply.
        fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The copy stops one byte short of the zeroed array, which keeps the path terminated.
        std::strncpy(addr.sun_path, path.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~ReportClient() { ::close(fd); }
    // Sends a message and returns the reply count, or -1 when none came.
    int64_t Report(const QByteArray &message)
    {
        // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE and end the test
        // process instead of returning an error.
        if (::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) < 0)
            return -1;
        return Reply();
    }
    int64_t Reply()
    {
        // Larger than the four bytes expected, so a reply that is too long shows up as a wrong
        // size rather than being cut to fit.
        unsigned char reply[8];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        // A closed connection (0) and an error (-1) end up here as well, which keeps "no reply"
        // apart from a reply of zero.
        if (n != 4)
            return -1;
        // The count comes lowest byte first: 255, 7, 0, 0 is 255 + 7 * 256 = 2047. The top byte is
        // widened before its shift so that a large count cannot turn negative.
        return reply[0] | reply[1] << 8 | reply[2] << 16 | int64_t(reply[3]) << 24;
    }
    int fd;
    bool connected;
};

class ReportChannelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before Create, which is expected to place the socket below this folder.
        setenv("XDG_RUNTIME_DIR", qPrintable(runtime.path()), 1);
        ASSERT_TRUE(server.Create("Velmora_1_2"));
        // The handler runs on the listener thread and uses this fixture, so it must not outlive
        // it.
        ASSERT_TRUE(server.Start([this](int fdClient, int fdStop) {
            reports.Append(CPipeSrv::ReadReport(fdClient, fdStop));
        }));
    }
    void TearDown() override
    {
        server.Stop();
        unsetenv("XDG_RUNTIME_DIR");
    }

    // Reports are appended on the listener thread, after the reply is sent.
    QStringList WaitForReports(int count)
    {
        // Polls for 5 s at most (500 times 10 ms) and then returns whatever has arrived, so
        // callers must check the result themselves.
        for (int i = 0; i < 500 && reports.Snapshot().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return reports.Snapshot();
    }

    // Members are destroyed in reverse order: the server goes first, then the list its handler
    // writes to, then the folder.
    QTemporaryDir runtime;
    CPortReports reports;
    CPipeSrv server;
};

TEST_F(ReportChannelTest, ClientsAreServedOneAfterAnother)
{
    EXPECT_EQ(server.Path(), runtime.path() + "/velmora/Velmora_1_2");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(qPrintable(runtime.path() + "/velmora"), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    {
        // The block closes this client before the second one connects.
        ReportClient first(server.Path());
        ASSERT_TRUE(first.connected);
        EXPECT_EQ(first.Report("40000:h2:22"), 11);
    }
    {
        ReportClient second(server.Path());
        // The explicit length carries the bytes behind the NUL: 11 of text, the NUL and 4 more
        // make 16. The reply counts all of them, while the stored report ends at the NUL.
        EXPECT_EQ(second.Report(QByteArray("40001:h3:80\0junk", 16)), 16);
    }
    EXPECT_EQ(WaitForReports(2), (QStringList{"40000:h2:22", "40001:h3:80"}));
    EXPECT_EQ(reports.FindAssignedPort("H3", 80), 40001u);
}

TEST_F(ReportChannelTest, OversizedAndSilentClientsGiveEmptyReports)
{
    {
        ReportClient big(server.Path());
        // 2047 bytes is the longest report taken whole. One more is answered with 0 and stored as
        // an empty report.
        EXPECT_EQ(big.Report(QByteArray(2048, '1')), 0);
    }
    {
        ReportClient limit(server.Path());
        EXPECT_EQ(limit.Report(QByteArray(2047, '2')), 2047);
    }
    {
        ReportClient silent(server.Path());
        ASSERT_TRUE(silent.connected);
        ::shutdown(silent.fd, SHUT_WR);
    }
    // The silent client sends nothing but still adds an entry, so three are due, in the order the
    // clients connected.
    const QStringList got = WaitForReports(3);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0], "");
    EXPECT_EQ(got[1].size(), 2047);
    EXPECT_EQ(got[2], "");
}

TEST_F(ReportChannelTest, StopEndsAPendingReadWithCountZeroAndRemovesTheSocket)
{
    ReportClient waiting(server.Path());
    ASSERT_TRUE(waiting.connected);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the listener is reading
    const auto start = std::chrono::steady_clock::now();
    server.Stop();
    // The client never sends or closes, so only the stop signal can end the read this soon.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The reply was queued before the server closed its end, so it can still be read after Stop.
    EXPECT_EQ(waiting.Reply(), 0);
    EXPECT_FALSE(QFileInfo::exists(runtime.path() + "/velmora/Velmora_1_2"));
    server.Stop(); // harmless twice
}

// A connect and a disconnect of one server may close its channel at the same
// moment, and a connect-all may open it again meanwhile: every round ends with
// one listener or none, the socket file only with a listener, and no throw.
TEST_F(ReportChannelTest, OpenAndCloseFromSeveralThreadsAtOnce)
{
    const QString strPath = server.Path();
    constexpr int kRounds = 300;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        // The round before may have left the channel open or closed; each round has to start with
        // it open.
        if (!server.IsOpen()) {
            ASSERT_TRUE(server.Create("Velmora_1_2"));
            ASSERT_TRUE(server.Start([](int, int) {}));
        }
        std::atomic<int> nReady{0};
        // A spinning barrier: no thread goes on until all three have arrived, which makes their
        // calls overlap.
        auto together = [&nReady] {
            ++nReady;
            while (nReady.load() < 3)
                std::this_thread::yield();
        };
        // Even rounds race three stops; odd rounds race two stops against a reopening.
        const bool bReopen = nRound % 2 == 1;
        std::thread first([&] { together(), server.Stop(); });
        std::thread second([&] { together(), server.Stop(); });
        std::thread third([&] {
            together();
            if (bReopen && server.Create("Velmora_1_2"))
                (void)server.Start([](int, int) {});
            else
                server.Stop();
        });
        first.join();
        second.join();
        third.join();
        // Which thread comes last is up to the scheduler, so the check asks only that file and
        // server agree, once all threads have been joined.
        EXPECT_EQ(QFileInfo::exists(strPath), server.IsOpen()) << "round " << nRound;
        if (server.IsOpen()) {
            // A file alone proves little; a successful connect shows that something listens behind
            // it.
            ReportClient client(strPath);
            EXPECT_TRUE(client.connected) << "round " << nRound;
        }
    }
    server.Stop();
    EXPECT_FALSE(QFileInfo::exists(strPath));
}

TEST_F(ReportChannelTest, SecondChannelOnALiveNameFailsAndAStaleFileIsReplaced)
{
    CPipeSrv other;
    EXPECT_FALSE(other.Create("Velmora_1_2"));

    // A socket file whose server is gone (a crashed run) does not block the name.
    const QString stalePath = RuntimePaths::ReportSocketPath("Velmora_9_9");
    {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, qPrintable(stalePath), sizeof addr.sun_path - 1);
        // Binding creates the file and closing the descriptor does not remove it, which leaves
        // just what a crashed server would.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    EXPECT_TRUE(other.Create("Velmora_9_9"));
}

TEST_F(ReportChannelTest, PeerOfAnotherUserIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a client under another uid";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Let the other user reach the socket, so that the peer check itself refuses it.
    ::chmod(qPrintable(runtime.path()), 0755);
    ::chmod(qPrintable(runtime.path() + "/velmora"), 0755);
    ::chmod(qPrintable(server.Path()), 0777);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child can report only through its exit code: 10 for failed id changes, 11 for no
    // connection, 12 for an unexpected reply, 0 for a refusal. It leaves with _exit so that it
    // runs none of the parent's cleanup.
    if (pid == 0) {
        // The group has to change first, since the process may no longer do so once it has given
        // up root.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(10);
        ReportClient client(server.Path());
        if (!client.connected)
            ::_exit(11);
        ::_exit(client.Report("40000:h:22") == -1 ? 0 : 12); // no reply for a stranger
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ReportClient own(server.Path());
    // Shows that the listener still serves its own user after turning a stranger away.
    EXPECT_EQ(own.Report("1:a:1"), 5);
    EXPECT_EQ(WaitForReports(1), QStringList{"1:a:1"}); // only our own report
}

// A run-time folder that is a link (or another user's) is never used: the
// socket goes into a private folder of this process instead.
TEST(RuntimeFolder, ForeignOrLinkedFolderIsNotUsed)
{
    QTemporaryDir runtime;
    QTemporaryDir target;
    setenv("XDG_RUNTIME_DIR", qPrintable(runtime.path()), 1);
    // The link takes the folder's name before Create looks for it.
    ASSERT_EQ(::symlink(qPrintable(target.path()), qPrintable(runtime.path() + "/velmora")), 0);
    CPipeSrv server;
    ASSERT_TRUE(server.Create("Velmora_1_2"));
    EXPECT_FALSE(server.Path().startsWith(runtime.path())) << qPrintable(server.Path());
    // Nothing may have been written through the link either.
    EXPECT_TRUE(QDir(target.path()).isEmpty());
    struct stat st
    {
    };
    // lstat does not follow links, so a link in this place would fail the directory check below.
    ASSERT_EQ(::lstat(qPrintable(QFileInfo(server.Path()).path()), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    server.Stop();
    unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
