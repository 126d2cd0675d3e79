// The session host's recovery rules, with the scripted client in place of ssh:
// what comes back by itself, what stays down, and what the console says.
#include "CaptureOut.h"
#include "SessionTestSupport.h"

#include "engine/SessionHost.h"
#include "engine/SshSession.h"
#include "model/TunModel.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// A healthy client answers the init and then every keep-alive request.
const char kUp[] = "expect-init\npacket u8:2 u32:3\nserve-realpath\n";
// Logs in, then its connection breaks a moment later.
const char kDrops[] = "expect-init\npacket u8:2 u32:3\nsleep 300\nexit 255\n";
const char kUnreachable[] =
    "stderr ssh: connect to host h port 22: Connection refused\\r\\n\nexit 255\n";
const char kRefused[] = "stderr u@h: Permission denied (publickey,password).\\r\\n\nexit 255\n";
// The password helper shows its dialog, and then the login goes through.
const char kAsksTheUser[] = "stderr murmel: waiting for the user's answer\\r\\n\n"
                            "expect-init\npacket u8:2 u32:3\nserve-realpath\n";
// Logs in and then never answers a request again: a frozen link.
const char kFreezes[] = "expect-init\npacket u8:2 u32:3\nhang\n";
// Logs in, then takes the first keep-alive request, says so and never answers.
const char kFreezesInKeepAlive[] = "expect-init\npacket u8:2 u32:3\nexpect-request\n"
                                   "stderr request taken\\n\nhang\n";
// What velmora-ssh says when the user cancelled the password dialog.
const char kCancelled[] = "stderr Login cancelled\\n\nexit 255\n";
// Marks each start of a client on its console.
const char kLaunched[] = "stderr launched\\n\n";
// A parent's client listens on its forwards' ports, as ssh does.
const char kForward[] = "forward\n";

constexpr int kWaitMs = 15000;

class SessionHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("XDG_RUNTIME_DIR", qPrintable(runtime.path()), 1);
        setenv("TMPDIR", qPrintable(tmp.path()), 1);
        setenv("VELMORA_SCRIPTED_DIR", qPrintable(scripts.Path()), 1);
        // No system bus: the host says so once and works without its events.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus", 1);
        internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
        host.SetNoticeHandler([this](const QString &strLine) { aNotices << strLine; });
        QObject::connect(
            &host, &CSessionHost::ServerEvent, &host,
            [this](_TUNDATA *, CSessionHost::EServerEvent event) { aEvents.push_back(event); });
    }
    void TearDown() override
    {
        host.Shutdown();
        model.Remove(nullptr);
        for (const char *name :
             {"XDG_RUNTIME_DIR", "TMPDIR", "VELMORA_SCRIPTED_DIR", "DBUS_SYSTEM_BUS_ADDRESS"})
            unsetenv(name);
    }

    _TUNDATA *Server(_TUNDATA *pParent, int32_t nType, const char *host, const QByteArray &script)
    {
        _TUNDATA *p = model.Add({nType, "u", host, 22, 0, 0, 1}, pParent);
        consoles[p] = std::make_unique<CCaptureOut>();
        p->pSession = std::make_unique<CSshSession>(CScriptDir::ClientPath(), "/bin/false",
                                                    consoles[p].get());
        Script(p, script);
        return p;
    }
    _TUNDATA *Server(const char *host, const QByteArray &script)
    {
        return Server(internet, TUN_SERVER, host, script);
    }
    void Script(_TUNDATA *p, const QByteArray &script)
    {
        scripts.Write("SSH_" + p->strHost, script);
    }
    QString Console(_TUNDATA *p) { return consoles[p]->Text(); }
    bool WaitForState(_TUNDATA *p, uint32_t nState, int nTimeoutMs = kWaitMs)
    {
        return QTest::qWaitFor([&] { return p->GetState() == nState; }, nTimeoutMs);
    }
    bool WaitForText(_TUNDATA *p, const QString &strText, int nTimeoutMs = kWaitMs)
    {
        return QTest::qWaitFor([&] { return Console(p).contains(strText); }, nTimeoutMs);
    }
    // Lets the host look for a while: long enough for a first retry to start.
    void LetTheHostLook(int nMs = 2500) { QTest::qWait(nMs); }

    QTemporaryDir runtime, tmp;
    CScriptDir scripts;
    CTunModel model;
    _TUNDATA *internet;
    std::map<_TUNDATA *, std::unique_ptr<CCaptureOut>> consoles;
    QStringList aNotices;
    std::vector<CSessionHost::EServerEvent> aEvents;
    CSessionHost host{model}; // after the model and the consoles: it goes first
};

TEST_F(SessionHostTest, DroppedServerWaitsAndComesBackByItself)
{
    _TUNDATA *s = Server("s", kDrops);
    host.Start();
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED)) << qPrintable(Console(s));
    Script(s, kUp); // the next client works
    ASSERT_TRUE(WaitForState(s, ST_WAITING)) << qPrintable(Console(s));
    EXPECT_TRUE(Console(s).contains("The ssh client has ended"));
    EXPECT_TRUE(WaitForText(s, "Connection lost: next try in "));
    // The first wait: 1 s less a quarter at most.
    const QRegularExpressionMatch match =
        QRegularExpression("Connection lost: next try in ([0-9.]+) s\r\n").match(Console(s));
    ASSERT_TRUE(match.hasMatch()) << qPrintable(Console(s));
    EXPECT_GE(match.captured(1).toDouble(), 0.7);
    EXPECT_LE(match.captured(1).toDouble(), 1.0);
    EXPECT_TRUE(WaitForText(s, "Reconnecting (try 1)\r\n"));
    EXPECT_TRUE(WaitForState(s, ST_CONNECTED)) << qPrintable(Console(s));
    EXPECT_EQ(aNotices.size(), 1) << "one line says the system's events cannot be heard";
    EXPECT_TRUE(aNotices.value(0).startsWith("Resume and network events are not available ("));
}

TEST_F(SessionHostTest, EachFailedTryWaitsLongerAndSaysSo)
{
    _TUNDATA *s = Server("s", kDrops);
    host.Start();
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED));
    Script(s, kUnreachable);
    ASSERT_TRUE(WaitForText(s, "Try 1 failed: next try in ")) << qPrintable(Console(s));
    EXPECT_EQ(s->GetState(), ST_WAITING);
    // The second wait: 2 s less a quarter at most.
    const QRegularExpressionMatch match =
        QRegularExpression("Try 1 failed: next try in ([0-9.]+) s\r\n").match(Console(s));
    ASSERT_TRUE(match.hasMatch()) << qPrintable(Console(s));
    EXPECT_GE(match.captured(1).toDouble(), 1.5);
    EXPECT_LE(match.captured(1).toDouble(), 2.0);
    Script(s, kUp);
    EXPECT_TRUE(WaitForState(s, ST_CONNECTED)) << qPrintable(Console(s));
}

// What stays down: the login refused on a retry, a user's disconnect, a
// server the user's connect could not reach, and any drop once reconnecting is
// turned off.
TEST_F(SessionHostTest, RefusedLoginIsNotTriedAgain)
{
    _TUNDATA *s = Server("s", kDrops);
    host.Start();
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED));
    Script(s, kRefused);
    ASSERT_TRUE(WaitForText(s, "The login was refused: not connected again by itself\r\n"))
        << qPrintable(Console(s));
    LetTheHostLook();
    EXPECT_EQ(s->GetState(), ST_FAILED);
    EXPECT_EQ(Console(s).count("Reconnecting (try"), 1);
}

TEST_F(SessionHostTest, UsersDisconnectIsNotUndone)
{
    _TUNDATA *s = Server("s", kUp);
    host.Start();
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED));
    LetTheHostLook(400); // the host has seen it connected, so it would bring it back
    ASSERT_TRUE(host.Disconnect(s));
    ASSERT_TRUE(WaitForState(s, ST_DISCONNECTED));
    LetTheHostLook();
    EXPECT_EQ(s->GetState(), ST_DISCONNECTED);
    EXPECT_TRUE(Console(s).contains("Disconnected by the user: not connected again by itself\r\n"));
    EXPECT_FALSE(Console(s).contains("Reconnecting"));
}

TEST_F(SessionHostTest, UsersConnectThatFailsStaysFailedUnlessAskedToKeepTrying)
{
    _TUNDATA *a = Server("a", kUnreachable);
    _TUNDATA *b = Server("b", kUnreachable);
    host.Start();
    ASSERT_TRUE(host.Connect(a));
    ASSERT_TRUE(host.Connect(b, true));
    ASSERT_TRUE(WaitForText(b, "Not connected: next try in ")) << qPrintable(Console(b));
    Script(b, kUp);
    EXPECT_TRUE(WaitForState(b, ST_CONNECTED));
    EXPECT_EQ(a->GetState(), ST_FAILED);
    EXPECT_FALSE(Console(a).contains("next try"));
}

TEST_F(SessionHostTest, TurnedOffNothingComesBackAndWaitingServersFail)
{
    _TUNDATA *s = Server("s", kDrops);
    host.Start();
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED));
    Script(s, kUnreachable);
    ASSERT_TRUE(WaitForText(s, "Try 1 failed")) << qPrintable(Console(s));
    host.SetReconnect(false);
    EXPECT_TRUE(WaitForState(s, ST_FAILED));
    Script(s, kUp);
    LetTheHostLook(5000); // longer than the second wait
    EXPECT_EQ(s->GetState(), ST_FAILED);
    EXPECT_EQ(Console(s).count("Reconnecting (try"), 1);
}

// A chained server's forward goes down with its parent: it waits without a
// timer of its own and comes back with its parent's connect.
TEST_F(SessionHostTest, ChainedServerComesBackWithItsParent)
{
    _TUNDATA *p = Server("p", kForward + QByteArray(kDrops));
    _TUNDATA *c = Server(p, TUN_CHAINED, "c", kUp);
    host.Start();
    ASSERT_TRUE(host.Connect(p));
    ASSERT_TRUE(WaitForState(c, ST_CONNECTED)) << qPrintable(Console(c));
    Script(p, kUnreachable);
    Script(c, kUnreachable);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->GetState() != ST_CONNECTED; }, kWaitMs));
    // As a real chained client does once the forward it goes through is gone.
    ::kill(static_cast<CSshSession *>(c->pSession.get())->ClientPid(), SIGKILL);
    ASSERT_TRUE(WaitForText(c, "Waiting for its parent server to be connected again\r\n"))
        << qPrintable(Console(c));
    ASSERT_TRUE(WaitForText(p, "Try 1 failed")) << qPrintable(Console(p));
    EXPECT_EQ(c->GetState(), ST_WAITING);
    Script(c, kUp);
    Script(p, kForward + QByteArray(kUp));
    EXPECT_TRUE(WaitForState(p, ST_CONNECTED)) << qPrintable(Console(p));
    EXPECT_TRUE(WaitForState(c, ST_CONNECTED)) << qPrintable(Console(c));
    EXPECT_FALSE(Console(c).contains("Reconnecting")) << "it had no timer of its own";
}

// The parent's reconnect brings back only the chained servers that were kept
// connected: never one the user took down, nor one whose login was refused or
// cancelled (its saved password would be tried at every return of the parent).
struct CChoiceCase
{
    const char *pszName;
    const char *pszChainedScript; // its client, from the user's connect of the parent on
    bool bUserDisconnects;        // the user disconnects it alone before the drop
    uint32_t nStateBefore;        // its state before the parent drops
    bool bComesBack;
};

void PrintTo(const CChoiceCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ParentReconnectTest : public SessionHostTest, public testing::WithParamInterface<CChoiceCase>
{
};

TEST_P(ParentReconnectTest, KeepsTheUsersChoicesForChainedServers)
{
    const CChoiceCase &row = GetParam();
    _TUNDATA *p = Server("p", kForward + QByteArray(kUp));
    _TUNDATA *c = Server(p, TUN_CHAINED, "c", QByteArray(kLaunched) + row.pszChainedScript);
    host.Start();
    ASSERT_TRUE(host.Connect(p));
    ASSERT_TRUE(WaitForState(p, ST_CONNECTED)) << qPrintable(Console(p));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.IsAnyJobRunning(); }, kWaitMs));
    if (row.bUserDisconnects) {
        ASSERT_TRUE(host.Disconnect(c));
        ASSERT_TRUE(WaitForState(c, ST_DISCONNECTED));
    }
    ASSERT_TRUE(WaitForState(c, row.nStateBefore)) << qPrintable(Console(c));
    LetTheHostLook(500); // the host has seen how the chained server stands
    const qsizetype nLaunches = Console(c).count("launched\n");

    // The parent drops (and with it what ran through its forward), then comes back.
    if (CSshSession *pChained = static_cast<CSshSession *>(c->pSession.get()); pChained->HasChild())
        ::kill(pChained->ClientPid(), SIGKILL);
    ::kill(static_cast<CSshSession *>(p->pSession.get())->ClientPid(), SIGKILL);
    ASSERT_TRUE(WaitForText(p, "Reconnecting (try 1)")) << qPrintable(Console(p));
    ASSERT_TRUE(WaitForState(p, ST_CONNECTED)) << qPrintable(Console(p));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.IsAnyJobRunning(); }, kWaitMs));
    LetTheHostLook();

    if (row.bComesBack) {
        EXPECT_TRUE(WaitForState(c, ST_CONNECTED)) << qPrintable(Console(c));
        EXPECT_EQ(Console(c).count("launched\n"), nLaunches + 1);
    } else {
        EXPECT_EQ(c->GetState(), row.nStateBefore) << qPrintable(Console(c));
        EXPECT_EQ(Console(c).count("launched\n"), nLaunches) << "its client was started again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParentReconnectTest,
    testing::Values(CChoiceCase{"KeptConnected", kUp, false, ST_CONNECTED, true},
                    CChoiceCase{"DisconnectedByTheUser", kUp, true, ST_DISCONNECTED, false},
                    CChoiceCase{"LoginRefused", kRefused, false, ST_FAILED, false},
                    CChoiceCase{"LoginCancelled", kCancelled, false, ST_FAILED, false}),
    [](const auto &info) { return std::string(info.param.pszName); });

// A cancelled password dialog is the user's stop: not tried again, not told as
// a refusal, and the console keeps the one line that said so.
TEST_F(SessionHostTest, CancelledLoginIsTheUsersStop)
{
    _TUNDATA *s = Server("s", kDrops);
    host.Start();
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED));
    Script(s, kCancelled);
    ASSERT_TRUE(WaitForText(s, "Login cancelled")) << qPrintable(Console(s));
    LetTheHostLook(4000);
    EXPECT_EQ(s->GetState(), ST_FAILED);
    EXPECT_EQ(Console(s).count("Login cancelled"), 1);
    EXPECT_EQ(Console(s).count("Reconnecting (try"), 1);
    EXPECT_FALSE(Console(s).contains("The login was refused")) << qPrintable(Console(s));
    EXPECT_EQ(std::count(aEvents.begin(), aEvents.end(), CSessionHost::EServerEvent::GaveUp), 0);
}

// After a resume the keep-alive answer has 3 s, not 10 s: a frozen link is
// found dead and connected anew well before the next keep-alive tick.
TEST_F(SessionHostTest, ProbeAfterAWakeUpFindsAFrozenLinkWithinItsShortLimit)
{
    _TUNDATA *s = Server("s", kFreezes);
    host.Start();
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED));
    Script(s, kUp);
    host.ProbeNow("the system resumed from sleep");
    EXPECT_TRUE(
        Console(s).contains("Testing the connection now: the system resumed from sleep\r\n"));
    ASSERT_TRUE(WaitForText(s, "No answer from the server within 3 s\r\n", 8000))
        << qPrintable(Console(s));
    // Until the job that found it dead has ended, the server still reads
    // connected: its try says that it went down.
    ASSERT_TRUE(WaitForText(s, "Reconnecting (try 1)\r\n")) << qPrintable(Console(s));
    EXPECT_TRUE(WaitForState(s, ST_CONNECTED)) << qPrintable(Console(s));
    // The wake-up says that the network is there: no wait before the try.
    EXPECT_TRUE(
        Console(s).contains("Connection lost: trying again now\r\nReconnecting (try 1)\r\n"))
        << qPrintable(Console(s));
}

// The keep-alive already waits for the frozen link with its 10 s limit, under
// the session lock, when the wake-up comes: the probe cuts that wait short
// instead of queueing behind it, so the link is found dead 3 s after the probe.
TEST_F(SessionHostTest, ProbeCutsShortAKeepAliveThatWaitsAlready)
{
    _TUNDATA *s = Server("s", kFreezesInKeepAlive);
    host.Start();
    host.KeepAliveTimer().stop(); // the test starts the one keep-alive itself
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED)) << qPrintable(Console(s));
    Script(s, kUp);
    host.KeepAlive();
    // The client has the request: the keep-alive is inside its exchange.
    ASSERT_TRUE(WaitForText(s, "request taken\n")) << qPrintable(Console(s));
    ASSERT_EQ(s->GetState(), ST_CONNECTED);
    QElapsedTimer sinceProbe;
    sinceProbe.start();
    host.ProbeNow("the network is connected");
    ASSERT_TRUE(WaitForText(s, "No answer from the server within ")) << qPrintable(Console(s));
    const qint64 nFoundAfterMs = sinceProbe.elapsed();
    // The probe's limit ran out, not the keep-alive's own 10 s.
    EXPECT_EQ(Console(s).count("No answer from the server within 3 s\r\n"), 1)
        << qPrintable(Console(s));
    EXPECT_FALSE(Console(s).contains("within 10 s")) << qPrintable(Console(s));
    EXPECT_LT(nFoundAfterMs, 8000) << "a loose bound; the line above is what counts";
    ASSERT_TRUE(WaitForText(s, "Reconnecting (try 1)\r\n")) << qPrintable(Console(s));
    EXPECT_TRUE(WaitForState(s, ST_CONNECTED)) << qPrintable(Console(s));
    EXPECT_TRUE(
        Console(s).contains("Connection lost: trying again now\r\nReconnecting (try 1)\r\n"))
        << qPrintable(Console(s));
}

TEST_F(SessionHostTest, ProbeStartsAWaitingServerAtOnce)
{
    _TUNDATA *s = Server("s", kDrops);
    host.Start();
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED));
    Script(s, kUnreachable);
    // Two failed tries: the next wait is 3 s at the least.
    ASSERT_TRUE(WaitForText(s, "Try 2 failed")) << qPrintable(Console(s));
    ASSERT_EQ(s->GetState(), ST_WAITING);
    Script(s, kUp);
    host.ProbeNow("the network is connected");
    EXPECT_TRUE(Console(s).contains("Trying now: the network is connected\r\n"));
    EXPECT_EQ(s->GetState(), ST_BUSY) << "the try started before the probe returned";
    EXPECT_TRUE(WaitForState(s, ST_CONNECTED)) << qPrintable(Console(s));
}

using EEvent = CSessionHost::EServerEvent;

struct EventCase
{
    const char *pszName;
    const char *pszFirst; // the client of the user's connect
    const char *pszNext;  // the clients after it; null: the user disconnects
    std::vector<EEvent> aEvents;
};

void PrintTo(const EventCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const EventCase kEventCases[] = {
    {"DropAndReturn", kDrops, kUp, {EEvent::Dropped, EEvent::Back}},
    {"DropThenTheLoginIsRefused", kDrops, kRefused, {EEvent::Dropped, EEvent::GaveUp}},
    {"LoginAsksTheUser", kAsksTheUser, nullptr, {EEvent::LoginWaits}},
    {"UsersDisconnectIsNoDrop", kUp, nullptr, {}},
};

class SessionHostEventTest : public SessionHostTest, public testing::WithParamInterface<EventCase>
{
};

// What the host tells the desktop notifications, each once and in order.
TEST_P(SessionHostEventTest, TellsWhatTheServerWentThrough)
{
    const EventCase &row = GetParam();
    _TUNDATA *s = Server("s", row.pszFirst);
    host.Start();
    ASSERT_TRUE(host.Connect(s));
    ASSERT_TRUE(WaitForState(s, ST_CONNECTED)) << qPrintable(Console(s));
    LetTheHostLook(400);
    if (row.pszNext) {
        Script(s, row.pszNext);
        EXPECT_TRUE(QTest::qWaitFor([&] { return aEvents.size() >= row.aEvents.size(); }, kWaitMs))
            << qPrintable(Console(s));
    } else {
        ASSERT_TRUE(host.Disconnect(s));
        ASSERT_TRUE(WaitForState(s, ST_DISCONNECTED));
    }
    LetTheHostLook(1500);
    EXPECT_EQ(aEvents, row.aEvents) << qPrintable(Console(s));
}

INSTANTIATE_TEST_SUITE_P(Engine, SessionHostEventTest, testing::ValuesIn(kEventCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
