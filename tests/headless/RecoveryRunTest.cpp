// `velmora --headless` brings a dropped server back by itself, against OpenSSH's
// sshd on 127.0.0.1 through velmora-ssh and OpenSSH's ssh, with a local forward
// to a small echo service: the client killed, or the link frozen and then a
// resume from sleep or a network coming up heard on a private system bus, each
// without any action of the user. With --no-reconnect a dropped server stays
// down; without a system bus the run says so once and still recovers; a forward
// whose port another program holds is named with that program. Skipped where
// sshd cannot run.
#include "HeadlessHome.h"
#include "HeadlessProcess.h"
#include "KeyedSshd.h"
#include "LoopbackService.h"
#include "LoopbackSshd.h"
#include "ProcessTree.h"
#include "SystemServicesProcess.h"
#include "TunBytes.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <ostream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace TunBytes;

// Generous: several developers build on the same two cores.
constexpr int kLineWaitMs = 30000;
const std::string kPing = "through the forward";

enum class EFault
{
    KillAdapter, // velmora-ssh, the client Velmora started, ends
    KillSsh,     // OpenSSH's ssh under it, which holds the connection, ends
    FreezeThenResume,
};

enum class EBus
{
    Private, // the stand-in for logind and NetworkManager on a bus of the test's
    None,    // an address where no bus is
};

struct CRecoveryCase
{
    const char *pszName;
    EFault fault;
    EBus bus;
    bool bNoReconnect; // --no-reconnect on the command line
    bool bComesBack;
    // With FreezeThenResume: the stand-in's line and the reason the run gives.
    const char *pszSignal = nullptr;
    const char *pszWhy = nullptr;
};

void PrintTo(const CRecoveryCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CRecoveryCase kRecoveryCases[] = {
    {"KilledAdapterComesBack", EFault::KillAdapter, EBus::Private, false, true},
    {"KilledSshComesBack", EFault::KillSsh, EBus::Private, false, true},
    {"FrozenLinkComesBackAfterResume", EFault::FreezeThenResume, EBus::Private, false, true,
     "sleep false", "the system resumed from sleep"},
    {"FrozenLinkComesBackWhenNetworkIsUp", EFault::FreezeThenResume, EBus::Private, false, true,
     "network 70", "the network is connected"},
    {"KilledAdapterStaysDownWithNoReconnect", EFault::KillAdapter, EBus::Private, true, false},
    {"KilledAdapterComesBackWithoutSystemBus", EFault::KillAdapter, EBus::None, false, true},
};

// What crosses the forward, tried for a while: the listener of a client that
// has just connected may take a moment.
std::string EchoSoon(uint16_t nPort)
{
    std::string strBack;
    for (int i = 0; i < 10 && strBack != kPing; ++i) {
        if (i > 0)
            QThread::msleep(300);
        strBack = EchoThrough(nPort, kPing);
    }
    return strBack;
}

// The first process below pid with this name; 0 when none.
pid_t DescendantNamed(pid_t pid, const std::string &strComm)
{
    for (pid_t child : ProcessTree::Descendants(pid)) {
        if (ProcessTree::Comm(child) == strComm)
            return child;
    }
    return 0;
}

// Listens on nPort of 127.0.0.1 and, where the machine has it, of ::1: ssh
// binds both for a forward that only this machine may use. The descriptors
// go to aFds; false when 127.0.0.1 could not be taken.
bool HoldPort(uint16_t nPort, std::vector<int> &aFds)
{
    const int fd4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr4{};
    addr4.sin_family = AF_INET;
    addr4.sin_port = htons(nPort);
    addr4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd4 < 0)
        return false;
    aFds.push_back(fd4);
    if (::bind(fd4, reinterpret_cast<sockaddr *>(&addr4), sizeof addr4) != 0 ||
        ::listen(fd4, 4) != 0)
        return false;
    const int fd6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd6 < 0)
        return true;
    aFds.push_back(fd6);
    sockaddr_in6 addr6{};
    addr6.sin6_family = AF_INET6;
    addr6.sin6_port = htons(nPort);
    addr6.sin6_addr = in6addr_loopback;
    if (::bind(fd6, reinterpret_cast<sockaddr *>(&addr6), sizeof addr6) == 0)
        ::listen(fd6, 4);
    return true;
}

class RecoveryRunTestBase : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string strWhy = CLoopbackSshd::Unavailable(); !strWhy.empty())
            GTEST_SKIP() << "OpenSSH's sshd cannot run here: " << strWhy;
        CHeadlessProcess::BecomeReaper();
        std::string strWhy;
        sshd = StartKeyedSshd(home, &strWhy);
        ASSERT_TRUE(sshd) << strWhy;
        ASSERT_TRUE(service.Start());
        nForwardPort = FreeLoopbackPort();
        ASSERT_NE(nForwardPort, 0);
        strServer = QStringLiteral("%1@127.0.0.1:%2").arg(strUser).arg(sshd->Port());
    }

    void TearDown() override
    {
        if (pVelmora && pVelmora->Pid() > 0 && HasFailure())
            std::cerr << "--- velmora's output\n"
                      << pVelmora->Lines().join('\n').toStdString() << "\n";
        for (int fd : aHeldFds)
            ::close(fd);
        bus.Stop();
        service.Stop();
        if (sshd && HasFailure())
            std::cerr << "--- sshd log\n" << sshd->Log() << "\n";
        if (sshd)
            sshd->Stop(); // frozen session processes too
        // Last: what is left of a run that a failed test did not end is killed,
        // with every other child of the test.
        pVelmora.reset();
    }

    // Starts the private bus with the stand-in and names it for the program.
    void UsePrivateBus()
    {
        if (const std::string strWhy = CPrivateSystemBus::Unavailable(); !strWhy.empty())
            GTEST_SKIP() << strWhy;
        std::string strWhy;
        ASSERT_TRUE(bus.Start(&strWhy)) << strWhy;
        home.SetVariable("DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString(bus.Address()));
    }

    // Runs velmora on a file with one server and a local forward from
    // nListenPort to the echo service, until the server is connected.
    void StartRun(uint16_t nListenPort, const QStringList &aOptions)
    {
        TunRecord server = Server(strUser, "127.0.0.1",
                                  {LocalTunnel(nListenPort, "127.0.0.1", service.Port(), true)});
        server.nPort = sshd->Port();
        const QString strFile = home.WriteFile("recovery.tun", File(Internet({server})));
        pVelmora = std::make_unique<CHeadlessProcess>();
        pVelmora->Start(home, QStringList{"--headless"} + aOptions + QStringList{strFile});
        ASSERT_TRUE(pVelmora->WaitForLine(strServer + ": connected", kLineWaitMs))
            << pVelmora->Lines().join('\n').toStdString();
    }

    // SIGTERM ends the run cleanly, with nothing of it left behind.
    void EndRun()
    {
        pVelmora->Signal(SIGTERM);
        ASSERT_TRUE(pVelmora->WaitForExit());
        EXPECT_EQ(pVelmora->ExitCode(), 0);
        EXPECT_EQ(pVelmora->LastStateOf(strServer), "disconnected");
        std::string strChildren;
        for (pid_t pid : ProcessTree::Descendants(::getpid()))
            strChildren += ' ' + ProcessTree::Comm(pid) + '(' + std::to_string(pid) + ')';
        const std::vector<pid_t> aLeft =
            CHeadlessProcess::Leftovers({sshd->Pid(), bus.BusPid(), bus.ProgramPid()});
        EXPECT_TRUE(aLeft.empty())
            << aLeft.size() << " processes were left behind, of" << strChildren;
    }

    QString Console(const QString &strText) const { return "[" + strServer + "] " + strText; }
    int NoticeCount() const
    {
        return int(pVelmora->Lines()
                       .filter(QRegularExpression("^velmora: Resume and network events are not "
                                                  "available \\(.+\\)"))
                       .size());
    }

    CHeadlessHome home;
    std::unique_ptr<CLoopbackSshd> sshd;
    CLoopbackService service;
    CSystemServicesProcess bus;
    std::unique_ptr<CHeadlessProcess> pVelmora;
    std::vector<int> aHeldFds;
    uint16_t nForwardPort = 0;
    const QString strUser = QString::fromStdString(CLoopbackSshd::RunningUser());
    QString strServer;
};

class RecoveryRunTest : public RecoveryRunTestBase,
                        public testing::WithParamInterface<CRecoveryCase>
{
};

TEST_P(RecoveryRunTest, DroppedServerComesBackByItselfUnlessTurnedOff)
{
    const CRecoveryCase &row = GetParam();
    if (row.bus == EBus::Private)
        UsePrivateBus();
    else
        home.SetVariable("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(
        StartRun(nForwardPort, row.bNoReconnect ? QStringList{"--no-reconnect"} : QStringList{}));
    CHeadlessProcess &velmora = *pVelmora;
    ASSERT_EQ(EchoSoon(nForwardPort), kPing);

    std::vector<pid_t> aDropped;
    switch (row.fault) {
    case EFault::KillAdapter:
    case EFault::KillSsh: {
        const pid_t pid =
            DescendantNamed(velmora.Pid(), row.fault == EFault::KillSsh ? "ssh" : "velmora-ssh");
        ASSERT_GT(pid, 0);
        // What served the connection on both ends: it all ends with it (and
        // what lost its parent comes to the test, which reaps it).
        aDropped = ProcessTree::Descendants(pid);
        aDropped.push_back(pid);
        for (pid_t pidServing : sshd->SessionProcesses())
            aDropped.push_back(pidServing);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        break;
    }
    case EFault::FreezeThenResume: {
        // Right after a keep-alive answer: the next keep-alive is 10 s away, and
        // its own limit is 10 s more, so only the probe finds the link dead soon.
        const int nTested = velmora.CountLines(Console("Tested"));
        ASSERT_TRUE(velmora.WaitForLine(Console("Tested"), kLineWaitMs, nTested + 1));
        ASSERT_GT(sshd->FreezeSessions(), 0u);
        std::string strWhy;
        ASSERT_TRUE(bus.Send(row.pszSignal, &strWhy)) << strWhy;
        EXPECT_TRUE(velmora.WaitForLine(
            Console(QStringLiteral("Testing the connection now: ") + row.pszWhy), kLineWaitMs));
        // The probe's limit, not the keep-alive's 10 s, ended the wait.
        EXPECT_TRUE(
            velmora.WaitForLine(Console("No answer from the server within 3 s"), kLineWaitMs));
        break;
    }
    }

    if (row.bComesBack) {
        // A link the probe of a wake-up found dead is tried at once: the
        // network is there, so it waits for nothing and shows no waiting state.
        const QString strDown = row.fault == EFault::FreezeThenResume
                                    ? Console("Connection lost: trying again now")
                                    : strServer + ": waiting";
        ASSERT_TRUE(velmora.WaitForLine(strDown, kLineWaitMs));
        ASSERT_TRUE(velmora.WaitForLine(strServer + ": connected", kLineWaitMs, 2));
        const QStringList aLines = velmora.Lines();
        EXPECT_LT(aLines.indexOf(strDown), aLines.lastIndexOf(strServer + ": connected"));
        EXPECT_TRUE(aLines.contains(Console("Reconnecting (try 1)")));
        EXPECT_EQ(EchoSoon(nForwardPort), kPing) << "no traffic after the reconnect";
    } else {
        ASSERT_TRUE(velmora.WaitForLine(strServer + ": failed", kLineWaitMs));
        // The first try would come within 1 s; three seconds show that none comes.
        EXPECT_FALSE(velmora.WaitForLine(strServer + ": waiting", 3000));
        EXPECT_EQ(velmora.LastStateOf(strServer), "failed");
        EXPECT_EQ(velmora.CountLines(strServer + ": connected"), 1);
        EXPECT_EQ(DescendantNamed(velmora.Pid(), "velmora-ssh"), 0) << "a client was started";
        EXPECT_EQ(EchoThrough(nForwardPort, kPing, 1000), "");
    }
    EXPECT_TRUE(ProcessTree::ReapAll(aDropped, kLineWaitMs))
        << "a process of the dropped connection still runs";
    EXPECT_EQ(NoticeCount(), row.bus == EBus::None ? 1 : 0)
        << velmora.Lines().join('\n').toStdString();
    EndRun();
}

INSTANTIATE_TEST_SUITE_P(E2E, RecoveryRunTest, testing::ValuesIn(kRecoveryCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

using HeldForwardRunTest = RecoveryRunTestBase;

// ssh only warns when a forward's port is taken; the run names the holder and
// the server stays connected.
TEST_F(HeldForwardRunTest, NamesTheProgramThatHoldsTheForwardsPort)
{
    UsePrivateBus();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(HoldPort(nForwardPort, aHeldFds)) << "cannot hold port " << nForwardPort;
    ASSERT_NO_FATAL_FAILURE(StartRun(nForwardPort, {}));
    const QString strHolder = QString::fromStdString(ProcessTree::Comm(::getpid()));
    const QString strLine = Console(QStringLiteral("Forward %1 is not listening: the port is "
                                                   "held by %2 (pid %3)")
                                        .arg(nForwardPort)
                                        .arg(strHolder)
                                        .arg(::getpid()));
    EXPECT_TRUE(pVelmora->WaitForLine(strLine, kLineWaitMs))
        << pVelmora->Lines().join('\n').toStdString();
    // The next keep-alive finds the forward still held and says nothing again.
    const int nTested = pVelmora->CountLines(Console("Tested"));
    EXPECT_TRUE(pVelmora->WaitForLine(Console("Tested"), kLineWaitMs, nTested + 1));
    EXPECT_EQ(pVelmora->LastStateOf(strServer), "connected");
    EXPECT_EQ(pVelmora->CountLines(strLine), 1);
    EndRun();
}

} // namespace
