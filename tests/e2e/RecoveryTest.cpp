// The session host in the real chain: servers that drop come back by
// themselves and carry traffic again; what the user ended or the server refused
// stays down; a forward whose port another program holds is named as such.
#include "E2EFixture.h"
#include "EventLoopWait.h"
#include "LoopbackService.h"
#include "PortHolder.h"
#include "ProcessTree.h"
#include "engine/SessionHost.h"
#include "engine/SshSession.h"
#include "support/PrivateSystemBus.h"
#include "support/SystemServicesStandIn.h"
#include "wake/ScopedBusAddress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <memory>
#include <optional>

namespace {

const std::string kProbe = "recovered";
// Limits that only keep a broken run from hanging; a working one needs a part.
constexpr int kConnectMs = 30000;
// The first try comes within 1 s: a quarter of that at most is taken off at
// random, and the console shows tenths.
const QRegularExpression
    kFirstWait(QStringLiteral("Connection lost: next try in (0\\.[89]|1\\.0) s\r\n"));
// Longer than the first try's wait (at most 1 s) and its connect together.
constexpr int kNoRetryWatchMs = 4000;
// Long enough for the host to have heard of a change and acted on it.
constexpr int kSettleMs = 600;

class RecoveryFixture : public CE2EFixture
{
protected:
    void TearDown() override
    {
        // The host goes before the fixture disconnects, so that nothing is
        // connected again behind its back.
        if (m_pHost)
            m_pHost->Shutdown();
        // The bus daemon is a process of the test: it goes before the fixture
        // looks for processes left behind.
        m_pStandIn.reset();
        m_bus.Stop();
        m_address.reset();
        CE2EFixture::TearDown();
    }

    // Starts the host over the fixture's sessions. With bBus it hears a private
    // system bus whose logind and NetworkManager the test plays; without, a bus
    // address that leads nowhere keeps the machine's own events out.
    void StartHost(bool bBus)
    {
        if (bBus) {
            if (const std::string strWhy = CPrivateSystemBus::Unavailable(); !strWhy.empty())
                GTEST_SKIP() << strWhy;
            std::string strWhy;
            ASSERT_TRUE(m_bus.Start(&strWhy)) << strWhy;
            m_address.emplace(m_bus.Address());
            m_pStandIn = std::make_unique<CSystemServicesStandIn>();
            ASSERT_TRUE(m_pStandIn->Connect(m_bus.Address(), &strWhy)) << strWhy;
            ASSERT_TRUE(m_pStandIn->OwnNames(&strWhy)) << strWhy;
        } else {
            m_address.emplace("unix:path=" + FixtureDir() + "/no-system-bus");
        }
        m_pHost = std::make_unique<CSessionHost>(model);
        m_pHost->SetNoticeHandler([this](const QString &strLine) { m_aNotices << strLine; });
        m_pHost->Start();
        if (bBus) {
            ASSERT_TRUE(m_aNotices.isEmpty()) << qPrintable(m_aNotices.join('\n'));
        }
    }

    CSessionHost &Host() { return *m_pHost; }
    CSystemServicesStandIn &StandIn() { return *m_pStandIn; }

    // The host connects the server; true once it is connected and the host has
    // looked at it: only a server the host has seen connected is armed to come
    // back (and its user's disconnect said on the console).
    bool ConnectByHost(_TUNDATA *pServer, bool bKeepTrying = false)
    {
        if (!Host().Connect(pServer, bKeepTrying) ||
            !RunEventsUntil([&] { return pServer->GetState() == ST_CONNECTED; }, kConnectMs))
            return false;
        RunEventsFor(kSettleMs);
        return pServer->GetState() == ST_CONNECTED;
    }

    // Waits until the server has been seen waiting and then connected again.
    bool WaitsThenConnects(_TUNDATA *pServer, int nTimeoutMs = kConnectMs)
    {
        bool bWaited = false;
        return RunEventsUntil(
            [&] {
                const uint32_t nState = pServer->GetState();
                bWaited = bWaited || nState == ST_WAITING;
                return bWaited && nState == ST_CONNECTED;
            },
            nTimeoutMs);
    }

    static CSshSession &SessionOf(_TUNDATA *pServer)
    {
        return static_cast<CSshSession &>(*pServer->pSession);
    }

    QString Console(_TUNDATA *pServer) { return ConsoleOf(pServer).Text(); }

private:
    CPrivateSystemBus m_bus;
    std::optional<CScopedBusAddress> m_address;
    std::unique_ptr<CSystemServicesStandIn> m_pStandIn;
    std::unique_ptr<CSessionHost> m_pHost;
    QStringList m_aNotices;
};

// A byte goes through the forward to the echo service and back. A new client
// opens its listener during its login, so a few tries are allowed.
bool ByteCrosses(uint16_t nPort)
{
    return RunEventsUntil([&] { return EchoThrough(nPort, kProbe, 2000) == kProbe; }, 10000);
}

enum class EVictim
{
    SshdSession, // the sshd processes that serve the connection
    OpenSsh,     // OpenSSH's ssh below the adapter
    Adapter,     // the velmora-ssh adapter Velmora started
};

struct CDropCase
{
    const char *pszName;
    EVictim victim;
};

void PrintTo(const CDropCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class DropRecoveryTest : public RecoveryFixture, public testing::WithParamInterface<CDropCase>
{
};

// Nothing but the host's own timers brings the server back.
TEST_P(DropRecoveryTest, KilledConnectionWaitsConnectsAgainAndCarriesTraffic)
{
    CLoopbackService service;
    ASSERT_TRUE(service.Start());
    const uint16_t nListen = FreeLoopbackPort();
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    AddTunnel(pServer, FWD_LOCAL, nListen, service.Port());
    StartHost(false);
    ASSERT_TRUE(ConnectByHost(pServer)) << qPrintable(Console(pServer));
    ASSERT_TRUE(ByteCrosses(nListen));

    const pid_t pidAdapter = SessionOf(pServer).ClientPid();
    const std::vector<pid_t> aClientTree = ProcessTree::Descendants(pidAdapter);
    std::vector<pid_t> aVictims;
    switch (GetParam().victim) {
    case EVictim::SshdSession:
        aVictims = sshd->SessionProcesses();
        break;
    case EVictim::OpenSsh:
        for (pid_t pid : aClientTree) {
            if (ProcessTree::Comm(pid) == "ssh")
                aVictims.push_back(pid);
        }
        break;
    case EVictim::Adapter:
        aVictims = {pidAdapter};
        break;
    }
    ASSERT_FALSE(aVictims.empty());
    for (pid_t pid : aVictims)
        ASSERT_EQ(::kill(pid, SIGKILL), 0);

    EXPECT_TRUE(WaitsThenConnects(pServer)) << qPrintable(Console(pServer));
    EXPECT_TRUE(ByteCrosses(nListen)) << qPrintable(Console(pServer));
    EXPECT_TRUE(Console(pServer).contains(kFirstWait));
    EXPECT_TRUE(Console(pServer).contains("Reconnecting (try 1)\r\n"));
    EXPECT_NE(SessionOf(pServer).ClientPid(), pidAdapter);
    // What the old client ran, and the killed server processes, are all gone
    // (whatever came to this process, the subreaper, is reaped here).
    std::vector<pid_t> aOld = aClientTree;
    if (GetParam().victim == EVictim::SshdSession)
        aOld.insert(aOld.end(), aVictims.begin(), aVictims.end());
    EXPECT_TRUE(ProcessTree::ReapAll(aOld, 10000)) << "left behind by the dropped client";
}

INSTANTIATE_TEST_SUITE_P(E2E, DropRecoveryTest,
                         testing::Values(CDropCase{"SshdSession", EVictim::SshdSession},
                                         CDropCase{"OpenSsh", EVictim::OpenSsh},
                                         CDropCase{"Adapter", EVictim::Adapter}),
                         [](const auto &info) { return std::string(info.param.pszName); });

enum class EChainedDrop
{
    ParentsServer, // the sshd processes that serve the parent's connection
    BothClients,   // both OpenSSH clients at once, the chained one's first
};

struct CChainedDropCase
{
    const char *pszName;
    EChainedDrop drop;
};

void PrintTo(const CChainedDropCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ChainedRecoveryTest : public RecoveryFixture,
                            public testing::WithParamInterface<CChainedDropCase>
{
protected:
    static std::vector<pid_t> OpenSshOf(_TUNDATA *pServer)
    {
        std::vector<pid_t> aSsh;
        for (pid_t pid : ProcessTree::Descendants(SessionOf(pServer).ClientPid())) {
            if (ProcessTree::Comm(pid) == "ssh")
                aSsh.push_back(pid);
        }
        return aSsh;
    }
};

// The chained server's link runs through its parent's client: when the
// parent drops, the chained server waits for it and comes back with it,
// whichever of the two ends the host hears of first.
TEST_P(ChainedRecoveryTest, ChainedServerComesBackWithItsParent)
{
    CLoopbackService service;
    ASSERT_TRUE(service.Start());
    CLoopbackSshd *pSecond = StartMoreSshd();
    ASSERT_TRUE(pSecond);
    const uint16_t nListen = FreeLoopbackPort();
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    _TUNDATA *pChained = AddChained(pServer, kUser, pSecond->Port());
    AddTunnel(pChained, FWD_LOCAL, nListen, service.Port());
    StartHost(false);
    ASSERT_TRUE(ConnectByHost(pServer)) << qPrintable(Console(pServer));
    // The chained server starts once its parent is up, so it may still be busy.
    ASSERT_TRUE(RunEventsUntil([&] { return pChained->GetState() == ST_CONNECTED; }, kConnectMs))
        << qPrintable(Console(pChained));
    ASSERT_TRUE(ByteCrosses(nListen));

    std::vector<pid_t> aVictims;
    if (GetParam().drop == EChainedDrop::ParentsServer) {
        aVictims = sshd->SessionProcesses();
    } else {
        aVictims = OpenSshOf(pChained);
        const std::vector<pid_t> aParents = OpenSshOf(pServer);
        aVictims.insert(aVictims.end(), aParents.begin(), aParents.end());
    }
    ASSERT_FALSE(aVictims.empty());
    for (pid_t pid : aVictims)
        ASSERT_EQ(::kill(pid, SIGKILL), 0);

    bool bChainedDown = false;
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            bChainedDown = bChainedDown || pChained->GetState() != ST_CONNECTED;
            return bChainedDown && pChained->GetState() == ST_CONNECTED;
        },
        kConnectMs))
        << qPrintable(Console(pServer)) << qPrintable(Console(pChained));
    EXPECT_EQ(pServer->GetState(), ST_CONNECTED);
    EXPECT_TRUE(ByteCrosses(nListen)) << qPrintable(Console(pChained));
    EXPECT_TRUE(Console(pServer).contains("Reconnecting (try 1)\r\n"));
    EXPECT_EQ(Console(pChained).count("Waiting for its parent server to be connected again\r\n"), 1)
        << qPrintable(Console(pChained));
    EXPECT_FALSE(Console(pChained).contains("Reconnecting")) << qPrintable(Console(pChained));
    if (GetParam().drop == EChainedDrop::ParentsServer) {
        EXPECT_TRUE(ProcessTree::ReapAll(aVictims, 10000));
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2E, ChainedRecoveryTest,
    testing::Values(CChainedDropCase{"ParentsServer", EChainedDrop::ParentsServer},
                    CChainedDropCase{"BothClients", EChainedDrop::BothClients}),
    [](const auto &info) { return std::string(info.param.pszName); });

struct CWakeCase
{
    const char *pszName;
    const char *pszSignal; // the stand-in's line
    const char *pszWhy;    // how the host's console line ends
};

void PrintTo(const CWakeCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class WakeRecoveryTest : public RecoveryFixture, public testing::WithParamInterface<CWakeCase>
{
};

// A link frozen in silence (a sleep, a network gone away) keeps its TCP
// connection open. The keep-alive is stopped here, so that only the system's
// event can find it: the probe's own limit in the console line shows who did,
// well before ssh's own probes would end the client (about 30 s).
TEST_P(WakeRecoveryTest, FrozenLinkIsFoundAtTheSystemsEventAndComesBack)
{
    CLoopbackService service;
    ASSERT_TRUE(service.Start());
    const uint16_t nListen = FreeLoopbackPort();
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    AddTunnel(pServer, FWD_LOCAL, nListen, service.Port());
    StartHost(true);
    if (IsSkipped() || HasFatalFailure())
        return;
    Host().KeepAliveTimer().stop();
    ASSERT_TRUE(ConnectByHost(pServer)) << qPrintable(Console(pServer));

    // No traffic before the freeze: the echo service serves one connection at
    // a time, and one that a frozen sshd still held would block it for good.
    ASSERT_GT(sshd->FreezeSessions(), 0u);
    std::string strWhy;
    ASSERT_TRUE(StandIn().SendLine(GetParam().pszSignal, &strWhy)) << strWhy;
    QElapsedTimer clock;
    clock.start();
    // Found dead by the probe, the server is tried at once, so its waiting state
    // may last no longer than one look: the try's line shows it went down.
    // Below ssh's own 30 s, so that a client ended by ssh's probes cannot pass.
    const bool bBack = RunEventsUntil(
                           [&] {
                               return Console(pServer).contains("Reconnecting (try 1)\r\n") &&
                                      pServer->GetState() == ST_CONNECTED;
                           },
                           25000) &&
                       ByteCrosses(nListen);
    EXPECT_TRUE(bBack) << "after " << clock.elapsed() << " ms\n" << qPrintable(Console(pServer));
    RecordProperty("recovered_after_ms", std::to_string(clock.elapsed()));
    const QString strText = Console(pServer);
    EXPECT_TRUE(
        strText.contains(QStringLiteral("Testing the connection now: ") + GetParam().pszWhy));
    EXPECT_TRUE(strText.contains("No answer from the server within 3 s")) << qPrintable(strText);
    EXPECT_TRUE(strText.contains("Connection lost: trying again now\r\nReconnecting (try 1)\r\n"))
        << "no wait after a wake-up";
}

INSTANTIATE_TEST_SUITE_P(
    E2E, WakeRecoveryTest,
    testing::Values(CWakeCase{"ResumeFromSleep", "sleep false", "the system resumed from sleep"},
                    CWakeCase{"NetworkConnected", "network 70", "the network is connected"}),
    [](const auto &info) { return std::string(info.param.pszName); });

class ServerOutageTest : public RecoveryFixture
{
};

// sshd is away for 15 s: every try meanwhile fails and waits longer, and the
// first try after sshd is back on its port connects.
TEST_F(ServerOutageTest, ServerAwayForFifteenSecondsIsTriedUntilItIsBack)
{
    CLoopbackService service;
    ASSERT_TRUE(service.Start());
    const uint16_t nListen = FreeLoopbackPort();
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    AddTunnel(pServer, FWD_LOCAL, nListen, service.Port());
    StartHost(false);
    ASSERT_TRUE(ConnectByHost(pServer)) << qPrintable(Console(pServer));

    sshd->Stop();
    RunEventsFor(15000);
    EXPECT_NE(pServer->GetState(), ST_CONNECTED);
    EXPECT_TRUE(Console(pServer).contains(kFirstWait));
    EXPECT_TRUE(Console(pServer).contains("Reconnecting (try 2)\r\n"))
        << qPrintable(Console(pServer));
    EXPECT_TRUE(Console(pServer).contains("Try 1 failed: next try in "));
    ASSERT_TRUE(sshd->Restart());

    // The waits double up to 16 s by now: the next try comes within about as long.
    EXPECT_TRUE(RunEventsUntil([&] { return pServer->GetState() == ST_CONNECTED; }, 60000))
        << qPrintable(Console(pServer));
    EXPECT_TRUE(ByteCrosses(nListen)) << qPrintable(Console(pServer));
    EXPECT_FALSE(Console(pServer).contains("The login was refused"));
}

class UserDisconnectTest : public RecoveryFixture
{
};

TEST_F(UserDisconnectTest, DisconnectedServerStaysDisconnected)
{
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    StartHost(false);
    ASSERT_TRUE(ConnectByHost(pServer)) << qPrintable(Console(pServer));

    ASSERT_TRUE(Host().Disconnect(pServer));
    ASSERT_TRUE(RunEventsUntil([&] { return pServer->GetState() == ST_DISCONNECTED; }, kConnectMs));
    RunEventsFor(kNoRetryWatchMs);
    EXPECT_EQ(pServer->GetState(), ST_DISCONNECTED);
    const QString strText = Console(pServer);
    EXPECT_TRUE(strText.contains("Disconnected by the user: not connected again by itself\r\n"));
    EXPECT_FALSE(strText.contains("Reconnecting")) << qPrintable(strText);
    EXPECT_EQ(ClientProcesses(3000), std::vector<pid_t>());
}

// How the password question ends: Murmel's own dialog cancelled (typed Esc;
// the login then ends at once, no empty password is sent), or a helper that
// fails (ssh then sends an empty password, which the server refuses).
enum class EAnswer
{
    DialogCancelled,
    HelperFails,
};

struct CRefusedCase
{
    const char *pszName;
    EAnswer answer;
    bool bAfterDrop; // else the first connect of a run that keeps trying
};

void PrintTo(const CRefusedCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class RefusedLoginTest : public RecoveryFixture, public testing::WithParamInterface<CRefusedCase>
{
protected:
    // A script in Murmel's place: the real Murmel, or a helper that fails.
    void WriteHelper(EAnswer answer)
    {
        QFile file(m_strHelper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(answer == EAnswer::HelperFails
                       ? QByteArray("#!/bin/sh\nexit 1\n")
                       : QByteArray("#!/bin/sh\nexec '" VELMORA_BIN_DIR "/murmel' \"$@\"\n"));
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString m_strHelper = home.Root() + "/password-helper";
};

// A refused login repeats on every try, and a cancelled one is the user's
// stop: neither is tried again, and the console says why.
TEST_P(RefusedLoginTest, IsNeverTriedAgain)
{
    const CRefusedCase &row = GetParam();
    UsePasswordLogins();
    if (IsSkipped() || HasFatalFailure())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    WriteHelper(EAnswer::DialogCancelled);
    ASSERT_FALSE(HasFatalFailure());
    SetPasswordHelper(m_strHelper);
    _TUNDATA *pServer = AddServer(CTestUser::kName, sshd->Port());
    StartHost(false);

    if (row.bAfterDrop) {
        // The first login gets the password typed into Murmel's dialog.
        setenv("MURMEL_TEST_KEYS", (TestUser().Password() + "\n").c_str(), 1);
        ASSERT_TRUE(ConnectByHost(pServer)) << qPrintable(Console(pServer));
        ASSERT_TRUE(RunEventsUntil([&] { return !Host().IsAnyJobRunning(); }, kConnectMs));
    }
    // No job runs now, so the helper and the environment change under no reader.
    WriteHelper(row.answer);
    ASSERT_FALSE(HasFatalFailure());
    setenv("MURMEL_TEST_KEYS", "\x1b", 1);
    std::vector<pid_t> aKilled;
    if (row.bAfterDrop) {
        aKilled = sshd->SessionProcesses();
        for (pid_t pid : aKilled)
            ::kill(pid, SIGKILL);
    } else {
        ASSERT_TRUE(Host().Connect(pServer, true));
    }

    const bool bCancelled = row.answer == EAnswer::DialogCancelled;
    const QString strEnd = bCancelled
                               ? QStringLiteral("Login cancelled")
                               : QStringLiteral("The login was refused: not connected again");
    ASSERT_TRUE(RunEventsUntil([&] { return Console(pServer).contains(strEnd); }, 60000))
        << qPrintable(Console(pServer));
    RunEventsFor(kNoRetryWatchMs);
    EXPECT_EQ(pServer->GetState(), ST_FAILED);
    const QString strText = Console(pServer);
    EXPECT_EQ(strText.count("Reconnecting (try "), row.bAfterDrop ? 1 : 0) << qPrintable(strText);
    if (bCancelled) {
        // One Cancel ends the login: no empty password reaches the server.
        EXPECT_EQ(strText.count("Login cancelled"), 1) << qPrintable(strText);
        EXPECT_FALSE(strText.contains("Permission denied (")) << qPrintable(strText);
        EXPECT_FALSE(strText.contains("The login was refused")) << qPrintable(strText);
        EXPECT_EQ(sshd->Log().find("Failed password"), std::string::npos) << sshd->Log();
    } else {
        EXPECT_TRUE(strText.contains("Permission denied (")) << qPrintable(strText);
        EXPECT_EQ(strText.count("The login was refused: not connected again by itself\r\n"), 1);
    }
    EXPECT_TRUE(ProcessTree::ReapAll(aKilled, 10000));
}

INSTANTIATE_TEST_SUITE_P(
    E2E, RefusedLoginTest,
    testing::Values(CRefusedCase{"DialogCancelledAfterADrop", EAnswer::DialogCancelled, true},
                    CRefusedCase{"DialogCancelledKeepTrying", EAnswer::DialogCancelled, false},
                    CRefusedCase{"HelperFailsKeepTrying", EAnswer::HelperFails, false}),
    [](const auto &info) { return std::string(info.param.pszName); });

enum class EHeld
{
    EveryFamily,    // listeners on 127.0.0.1 and ::1
    IPv4Listener,   // a listener on 127.0.0.1 alone: the client still gets ::1
    IPv4Connection, // a connection's local end on 127.0.0.1, as an outgoing one's
};

struct CHeldCase
{
    const char *pszName;
    EHeld held;
    const char *pszTail; // after "Forward <port> is not listening"
};

void PrintTo(const CHeldCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class HeldPortTest : public RecoveryFixture, public testing::WithParamInterface<CHeldCase>
{
};

// ssh only warns when a forward's port is taken, in any of the families it
// listens in: the server is connected, the forward is marked failed and the
// console names the program that holds it, or what holds the address.
TEST_P(HeldPortTest, ForwardOnAPortAnotherProgramHoldsFailsAndNamesTheHolder)
{
    CPortHolder holder;
    if (GetParam().held == EHeld::EveryFamily) {
        ASSERT_TRUE(holder.Hold());
    } else if (!holder.HoldIPv4Only(GetParam().held == EHeld::IPv4Connection)) {
        GTEST_SKIP() << "no ::1 here: a client could not listen beside the holder";
    }
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    _TUNDATA *pTunnel = AddTunnel(pServer, FWD_LOCAL, holder.Port(), sshd->Port());
    StartHost(false);

    ASSERT_TRUE(ConnectByHost(pServer)) << qPrintable(Console(pServer));
    EXPECT_EQ(pTunnel->GetState(), ST_FAILED);
    QString strTail = QString::fromUtf8(GetParam().pszTail);
    if (strTail.contains(u'%'))
        strTail =
            strTail.arg(QString::fromStdString(ProcessTree::Comm(::getpid()))).arg(::getpid());
    const QString strLine = QStringLiteral("Forward %1 is not listening").arg(holder.Port()) +
                            strTail + QStringLiteral("\r\n");
    EXPECT_EQ(Console(pServer).count(strLine), 1) << qPrintable(strLine) << "\n"
                                                  << qPrintable(Console(pServer));
    // The next keep-alive finds the same and says nothing new.
    Host().KeepAlive();
    ASSERT_TRUE(
        RunEventsUntil([&] { return Console(pServer).contains("Tested\r\n"); }, kConnectMs));
    ASSERT_TRUE(RunEventsUntil([&] { return !Host().IsAnyJobRunning(); }, kConnectMs));
    EXPECT_EQ(pServer->GetState(), ST_CONNECTED);
    EXPECT_EQ(pTunnel->GetState(), ST_FAILED);
    EXPECT_EQ(Console(pServer).count(strLine), 1);
}

INSTANTIATE_TEST_SUITE_P(E2E, HeldPortTest,
                         testing::Values(CHeldCase{"EveryFamily", EHeld::EveryFamily,
                                                   ": the port is held by %1 (pid %2)"},
                                         CHeldCase{"IPv4Listener", EHeld::IPv4Listener,
                                                   " on IPv4: the port is held by %1 (pid %2)"},
                                         CHeldCase{"IPv4Connection", EHeld::IPv4Connection,
                                                   " on IPv4: the address is in use"}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
