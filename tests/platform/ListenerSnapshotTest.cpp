#include "platform/ListenerSnapshot.h"

#include "ForkedChild.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

using Kind = ForwardListener::Kind;

// A TCP socket bound to the loopback address of nFamily on a port the kernel
// chooses; listening when bListen. Port 0 when it could not be made.
// Binds a loopback address of nFamily (and listens with bListen) on a port the
// kernel chooses. The kernel makes sure only that the port is free in that
// family, while the readers under test look at a port in every family: the
// other family's loopback address is held too (bound, not listening), so that
// no other program's listener can share the port meanwhile.
struct CLoopbackSocket
{
    int fd = -1;
    int fdOther = -1;
    uint16_t nPort = 0;

    CLoopbackSocket(int nFamily, bool bListen)
    {
        for (int nTry = 0; nTry < 20 && nPort == 0; ++nTry) {
            Close();
            fd = Bind(nFamily, 0);
            if (fd < 0)
                return;
            const uint16_t nChosen = BoundPort(fd);
            fdOther = Bind(nFamily == AF_INET6 ? AF_INET : AF_INET6, nChosen);
            if (fdOther < 0 && errno == EADDRINUSE)
                continue; // the port is another program's in the other family
            if (nChosen != 0 && (!bListen || ::listen(fd, 4) == 0))
                nPort = nChosen;
        }
    }
    ~CLoopbackSocket() { Close(); }
    CLoopbackSocket(const CLoopbackSocket &) = delete;
    CLoopbackSocket &operator=(const CLoopbackSocket &) = delete;

private:
    void Close()
    {
        for (int *pFd : {&fd, &fdOther}) {
            if (*pFd >= 0)
                ::close(*pFd);
            *pFd = -1;
        }
    }

    // A socket bound to nFamily's loopback address on nPort; -1 with errno set.
    static int Bind(int nFamily, uint16_t nPort)
    {
        const int fdNew = ::socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fdNew < 0)
            return -1;
        sockaddr_storage address{};
        socklen_t nLength = 0;
        if (nFamily == AF_INET6) {
            const int nOn = 1;
            ::setsockopt(fdNew, IPPROTO_IPV6, IPV6_V6ONLY, &nOn, sizeof nOn);
            auto *pAddress = reinterpret_cast<sockaddr_in6 *>(&address);
            pAddress->sin6_family = AF_INET6;
            pAddress->sin6_addr = in6addr_loopback;
            pAddress->sin6_port = htons(nPort);
            nLength = sizeof(sockaddr_in6);
        } else {
            auto *pAddress = reinterpret_cast<sockaddr_in *>(&address);
            pAddress->sin_family = AF_INET;
            pAddress->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            pAddress->sin_port = htons(nPort);
            nLength = sizeof(sockaddr_in);
        }
        if (::bind(fdNew, reinterpret_cast<sockaddr *>(&address), nLength) != 0) {
            const int nError = errno;
            ::close(fdNew);
            errno = nError;
            return -1;
        }
        return fdNew;
    }

    static uint16_t BoundPort(int fdBound)
    {
        sockaddr_storage address{};
        socklen_t nLength = sizeof address;
        if (::getsockname(fdBound, reinterpret_cast<sockaddr *>(&address), &nLength) != 0)
            return 0;
        return ntohs(address.ss_family == AF_INET6
                         ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                         : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    }
};

bool Ipv6LoopbackUsable()
{
    return CLoopbackSocket(AF_INET6, true).nPort != 0;
}

// The body of a test child: named pszName, holding a loopback listener of
// nFamily (none with 0), it reports the port (1 without a listener, 0 when the
// listener could not be made) and waits until the stop pipe closes, which also
// happens when this test process goes away. Async-signal-safe calls only.
[[noreturn]] void RunChild(int nFamily, const char *pszName, int fdReport, int fdStop)
{
    ::prctl(PR_SET_NAME, pszName);
    std::optional<CLoopbackSocket> listener;
    uint16_t nPort = 1;
    if (nFamily != 0) {
        listener.emplace(nFamily, true);
        nPort = listener->nPort;
    }
    CForkedChild::Report(fdReport, &nPort, sizeof nPort);
    CForkedChild::AwaitStop(fdStop);
    ::_exit(0);
}

// A child process of this test (see RunChild), ended by its pid and reaped when
// the object goes.
class CTestChild
{
public:
    CTestChild(int nFamily, const char *pszName)
        : m_process([nFamily, pszName](
                        int fdReport, int fdStop) { RunChild(nFamily, pszName, fdReport, fdStop); },
                    true)
    {
        uint16_t nPort = 0;
        if (m_process.ReadReport(&nPort, sizeof nPort))
            m_nPort = nPort;
    }

    pid_t Pid() const { return m_process.Pid(); }
    // The listener's port; 1 for a child without a listener; 0 on failure.
    uint16_t Port() const { return m_nPort; }

private:
    CForkedChild m_process;
    uint16_t m_nPort = 0;
};

// This test program's name as the kernel keeps it: at most 15 bytes.
QString OwnName()
{
    return QString::fromLocal8Bit(program_invocation_short_name).left(15);
}

QString HeldLine(uint16_t nPort, const QString &strName, pid_t pid)
{
    return QStringLiteral("Forward %1 is not listening: the port is held by %2 (pid %3)\r\n")
        .arg(QString::number(nPort), strName, QString::number(pid));
}

// Who holds the listener, and which pid the check takes as the client.
enum class Holder
{
    Child,
    Self
};
enum class Client
{
    HoldingChild,
    Self,
    ParentOfSelf,
    OtherChild,
    None
};

struct OwnerCase
{
    const char *name;
    int family;
    Holder holder;
    Client client;
    Kind kind;
};

class ListenerOwnerTest : public testing::TestWithParam<OwnerCase>
{
};

TEST_P(ListenerOwnerTest, FindsTheHolderAndItsPlaceInTheClientsTree)
{
    const OwnerCase &param = GetParam();
    if (param.family == AF_INET6 && !Ipv6LoopbackUsable())
        GTEST_SKIP() << "no IPv6 loopback here";
    // Started before any listener of ours opens, so it inherits none.
    CTestChild other(0, "other-child");
    ASSERT_EQ(other.Port(), 1);
    std::optional<CTestChild> child;
    std::optional<CLoopbackSocket> own;
    uint16_t nPort = 0;
    pid_t pidHolder = 0;
    QString strHolder;
    if (param.holder == Holder::Child) {
        child.emplace(param.family, "fwd-holder");
        nPort = child->Port();
        pidHolder = child->Pid();
        strHolder = QStringLiteral("fwd-holder");
    } else {
        own.emplace(param.family, true);
        nPort = own->nPort;
        pidHolder = ::getpid();
        strHolder = OwnName();
    }
    ASSERT_GT(nPort, 1);

    pid_t pidClient = 0;
    switch (param.client) {
    case Client::HoldingChild:
        pidClient = child->Pid();
        break;
    case Client::Self:
        pidClient = ::getpid();
        break;
    case Client::ParentOfSelf:
        pidClient = ::getppid();
        break;
    case Client::OtherChild:
        pidClient = other.Pid();
        break;
    case Client::None:
        break;
    }

    const CListenerSnapshot snapshot = CListenerSnapshot::Read();
    ASSERT_TRUE(snapshot.TablesRead());
    const ForwardListener result = snapshot.Check(nPort, pidClient);
    EXPECT_EQ(result.kind, param.kind);
    EXPECT_EQ(result.pidHolder, pidHolder);
    EXPECT_EQ(result.strHolderName, strHolder);
    EXPECT_EQ(CListenerSnapshot::ProblemLine(nPort, result),
              param.kind == Kind::Owned ? QString() : HeldLine(nPort, strHolder, pidHolder));
}

const OwnerCase kOwnerCases[] = {
    {"ChildAgainstItself", AF_INET, Holder::Child, Client::HoldingChild, Kind::Owned},
    {"ChildAgainstItsParent", AF_INET, Holder::Child, Client::Self, Kind::Owned},
    {"ChildAgainstItsGrandparent", AF_INET, Holder::Child, Client::ParentOfSelf, Kind::Owned},
    {"ChildAgainstItsSibling", AF_INET, Holder::Child, Client::OtherChild, Kind::HeldByOther},
    {"ChildAgainstNoClient", AF_INET, Holder::Child, Client::None, Kind::HeldByOther},
    {"SelfAgainstItself", AF_INET, Holder::Self, Client::Self, Kind::Owned},
    {"SelfAgainstItsChild", AF_INET, Holder::Self, Client::OtherChild, Kind::HeldByOther},
    {"Ipv6ChildAgainstItsParent", AF_INET6, Holder::Child, Client::Self, Kind::Owned},
    {"Ipv6ChildAgainstItsSibling", AF_INET6, Holder::Child, Client::OtherChild, Kind::HeldByOther},
    {"Ipv6SelfAgainstItsChild", AF_INET6, Holder::Self, Client::OtherChild, Kind::HeldByOther},
};

INSTANTIATE_TEST_SUITE_P(Listeners, ListenerOwnerTest, testing::ValuesIn(kOwnerCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ListenerSnapshotTest, BoundButNotListeningIsMissingUntilItListens)
{
    // Bound, the port stays ours, so no other program can take it meanwhile.
    CLoopbackSocket socket(AF_INET, false);
    ASSERT_NE(socket.nPort, 0);
    const ForwardListener before = CListenerSnapshot::Read().Check(socket.nPort, ::getpid());
    EXPECT_EQ(before.kind, Kind::Missing);
    EXPECT_EQ(before.pidHolder, 0);
    EXPECT_EQ(CListenerSnapshot::ProblemLine(socket.nPort, before),
              QStringLiteral("Forward %1 is not listening\r\n").arg(socket.nPort));

    ASSERT_EQ(::listen(socket.fd, 4), 0);
    const ForwardListener after = CListenerSnapshot::Read().Check(socket.nPort, ::getpid());
    EXPECT_EQ(after.kind, Kind::Owned);
    EXPECT_EQ(after.pidHolder, ::getpid());
}

TEST(ListenerSnapshotTest, HostileNameIsShownPrintableAndDoesNotFoolTheParentChain)
{
    // The kernel keeps 15 bytes: an escape sequence, a line break and a fake
    // end of the name followed by a fake parent 1.
    const char szName[] = "a\x1b[2J\nb) S 1 (";
    CTestChild other(0, "other-child");
    CTestChild child(AF_INET, szName);
    ASSERT_GT(child.Port(), 1);
    const CListenerSnapshot snapshot = CListenerSnapshot::Read();

    const ForwardListener mine = snapshot.Check(child.Port(), ::getpid());
    EXPECT_EQ(mine.kind, Kind::Owned);
    EXPECT_EQ(mine.pidHolder, child.Pid());

    const ForwardListener theirs = snapshot.Check(child.Port(), other.Pid());
    EXPECT_EQ(theirs.kind, Kind::HeldByOther);
    EXPECT_EQ(CListenerSnapshot::ProblemLine(child.Port(), theirs),
              HeldLine(child.Port(), QStringLiteral("a?[2J?b) S 1 ("), child.Pid()));
}

struct LineCase
{
    const char *name;
    Kind kind;
    pid_t pid;
    QString holder;
    QString expected;
};

class ProblemLineTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(ProblemLineTest, WritesOneSafeConsoleLine)
{
    const LineCase &param = GetParam();
    EXPECT_EQ(CListenerSnapshot::ProblemLine(8080, {param.kind, param.pid, param.holder}),
              param.expected);
}

const LineCase kLineCases[] = {
    {"Owned", Kind::Owned, 812, "nginx", ""},
    {"Missing", Kind::Missing, 0, "", "Forward 8080 is not listening\r\n"},
    {"KnownHolder", Kind::HeldByOther, 812, "nginx",
     "Forward 8080 is not listening: the port is held by nginx (pid 812)\r\n"},
    {"UnknownHolder", Kind::HeldByOther, 0, "",
     "Forward 8080 is not listening: the port is held by another program\r\n"},
    {"PidWithoutName", Kind::HeldByOther, 812, "",
     "Forward 8080 is not listening: the port is held by another program\r\n"},
    {"NameWithPlaceholder", Kind::HeldByOther, 812, "x%3%2",
     "Forward 8080 is not listening: the port is held by x%3%2 (pid 812)\r\n"},
    {"NameWithLineBreak", Kind::HeldByOther, 812, "evil\r\nForward 1 ok",
     "Forward 8080 is not listening: the port is held by evil??Forward 1 ok (pid 812)\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Lines, ProblemLineTest, testing::ValuesIn(kLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct NameCase
{
    const char *name;
    QString raw;
    QString expected;
};

class PrintableNameTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(PrintableNameTest, ReplacesWhatCouldDriveTheTerminal)
{
    EXPECT_EQ(CListenerSnapshot::PrintableName(GetParam().raw), GetParam().expected);
}

const NameCase kNameCases[] = {
    {"Plain", "sshd", "sshd"},
    {"Empty", "", ""},
    {"Escape", "a\x1b[2Jb", "a?[2Jb"},
    {"LineBreaks", "a\nb\r", "a?b?"},
    {"TabAndDelete", "a\tb\x7f", "a?b?"},
    {"C1Control", QString::fromUtf8("a\u009bb"), "a?b"},
    {"BidiOverride", QString::fromUtf8("\u202etxt.exe"), "?txt.exe"},
    {"LineSeparator", QString::fromUtf8("a\u2028b"), "a?b"},
    {"NonAsciiKept", QString::fromUtf8("d\u00e9mon"), QString::fromUtf8("d\u00e9mon")},
    {"LoneSurrogate", QString(QChar(0xd800)) + u'x', "?x"},
    {"CutAt64", QString(100, u'x'), QString(64, u'x')},
    {"CutCountsCharactersNotUnits", QString::fromUtf8("\U0001F600").repeated(70),
     QString::fromUtf8("\U0001F600").repeated(64)},
};

INSTANTIATE_TEST_SUITE_P(Names, PrintableNameTest, testing::ValuesIn(kNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
