/*
 * Runs the connect, disconnect and keep-alive jobs over a small tree of servers and tunnels, with
 * a scripted program in place of the ssh client. A test adds nodes to the model, stores a script
 * under the host's name, runs a job and then compares node states, stored ports and captured
 * console text. The jobs run directly on the test's thread or through the worker pool where two
 * threads must meet. Console text that comes from the client passes through a relay thread, so
 * such text is waited for, while states can be read once the job has returned.
 */
#include "CaptureOut.h"
#include "SessionTestSupport.h"

#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "engine/WorkerPool.h"
#include "model/TunModel.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Scripts of the stand-in client. A healthy client answers the init and then
// every keep-alive request.
const char kUp[] = "expect-init\npacket u8:2 u32:3\nserve-realpath\n";
// The escapes reach the script as backslash characters and the client turns them into the CR LF
// that the first test waits for. Exit code 255 follows before any packet is sent, so the connect
// fails at its first read.
const char kRefused[] = "stderr Permission denied (publickey,password).\\r\\n\nexit 255\n";

// Fixture with one TUN_INTERNET node at the top, under which the tests hang their servers. The
// model owns the nodes and the nodes own their sessions, but the consoles belong to the fixture
// and are lent to the sessions as plain pointers.
class SessionJobsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set in the test's own process so that the started clients inherit them: the first folder
        // receives the report sockets, the second the temporary configuration files, and the third
        // tells the client where its scripts are.
        setenv("XDG_RUNTIME_DIR", qPrintable(runtime.path()), 1);
        setenv("TMPDIR", qPrintable(tmp.path()), 1);
        setenv("VELMORA_SCRIPTED_DIR", qPrintable(scripts.Path()), 1);
        internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
    }
    void TearDown() override
    {
        // The order matters. Abandoning the sessions makes a pending read fail, so a worker stuck
        // on a silent client can finish; the pool then waits for its workers, and after that no
        // thread uses the nodes that are removed.
        AbandonSessions(internet);
        pool.Teardown();
        model.Remove(nullptr);
        for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR", "VELMORA_SCRIPTED_DIR"})
            unsetenv(name);
    }

    // Adds a server node with a session and a console of its own. The script is filed as "SSH_"
    // plus the host name, so two servers of one test need different hosts, and writing that file
    // again changes what the next start of the client does.
    _TUNDATA *Server(_TUNDATA *pParent, CTunFields fields, const QByteArray &script)
    {
        _TUNDATA *p = model.Add(fields, pParent);
        consoles[p] = std::make_unique<CCaptureOut>();
        p->pSession = std::make_unique<CSshSession>(CScriptDir::ClientPath(), "/bin/false",
                                                    consoles[p].get());
        scripts.Write("SSH_" + fields.strHost, script);
        return p;
    }
    // Shorthand for a server directly below the top node, with user "u" and port 22.
    _TUNDATA *Server(const char *host, const QByteArray &script)
    {
        return Server(internet, {TUN_SERVER, "u", host, 22, 0, 0, 1}, script);
    }
    QString Console(_TUNDATA *p) { return consoles[p]->Text(); }
    // Lists the configuration files still in TMPDIR; an empty list shows that the connect removed
    // what it wrote, after success and failure alike.
    QStringList LeftoverConfigs() { return QDir(tmp.path()).entryList({"cfg*"}, QDir::Files); }
    // Runs the job on the calling thread with no worker (nullptr), so the outcome can be checked
    // on return. The node is marked busy first.
    void Connect(_TUNDATA *p)
    {
        p->SetState(ST_BUSY);
        DoConnect(nullptr, p);
    }

    QTemporaryDir runtime, tmp;
    CScriptDir scripts;
    CTunModel model;
    _TUNDATA *internet;
    // Declared after the model and therefore destroyed before it. TearDown has to remove the nodes
    // first, or sessions would outlive the consoles they write to.
    std::map<_TUNDATA *, std::unique_ptr<CCaptureOut>> consoles;
    CWorkerPool pool;
};

// The refused server stands between two healthy ones, so that c can be connected only if the walk
// continues past the failure of b.
TEST_F(SessionJobsTest, ConnectAllGoesOnAfterAFailureAndDisconnectAllClosesEveryServer)
{
    _TUNDATA *a = Server("a", kUp);
    _TUNDATA *b = Server("b", kRefused);
    _TUNDATA *c = Server("c", kUp);
    Connect(internet);
    EXPECT_EQ(a->GetState(), ST_CONNECTED);
    EXPECT_EQ(b->GetState(), ST_FAILED);
    EXPECT_EQ(c->GetState(), ST_CONNECTED);
    // The top node has no connection of its own: it goes back to idle even though one of its
    // servers failed.
    EXPECT_EQ(internet->GetState(), ST_IDLE);
    // The relay thread passes the client's text on beside the engine's own lines.
    EXPECT_TRUE(consoles[b]->WaitFor("Permission denied (publickey,password).\r\n"));
    EXPECT_EQ(LeftoverConfigs(), QStringList());

    // A second connect-all skips the connected servers only.
    scripts.Write("SSH_b", "args\n" + QByteArray(kUp));
    // The script of b was replaced just before, so this run starts a healthy client for the server
    // that failed.
    Connect(internet);
    EXPECT_EQ(b->GetState(), ST_CONNECTED);
    EXPECT_FALSE(Console(a).contains("[-F")); // a was not started again

    DoDisconnect(nullptr, internet);
    for (_TUNDATA *p : {a, b, c}) {
        EXPECT_EQ(p->GetState(), ST_DISCONNECTED);
        EXPECT_TRUE(Console(p).endsWith("Closed\r\n"));
        // HasChild also counts a client that has ended but was not reaped, so false means that no
        // process is left behind.
        EXPECT_FALSE(static_cast<CSshSession *>(p->pSession.get())->HasChild());
    }
    EXPECT_EQ(internet->GetState(), ST_IDLE);
}

// Covers a server that was not connected at all and one in the failed state: both end as
// disconnected, and the exact comparison shows that "Closed" is the whole output.
TEST_F(SessionJobsTest, DisconnectAllClosesServersThatNeverConnected)
{
    _TUNDATA *a = Server("a", kUp);
    _TUNDATA *b = Server("b", kUp);
    b->SetState(ST_FAILED);
    DoDisconnect(nullptr, internet);
    for (_TUNDATA *p : {a, b}) {
        EXPECT_EQ(p->GetState(), ST_DISCONNECTED);
        EXPECT_EQ(Console(p), "Closed\r\n");
    }
}

// A local forward with listen port 0 leaves the choice to the client, which reports it as
// port:host:port. The report spells the host INTRA while the tunnel says intra, so the match must
// ignore case.
TEST_F(SessionJobsTest, ChosenPortIsStoredWithItsFlagsAndForgottenAtDisconnect)
{
    _TUNDATA *s = Server("s", "report 40123:INTRA:80\n" + QByteArray(kUp));
    _TUNDATA *chosen = model.Add({TUN_TUNNEL, "", "intra", 80, 0, FWD_LOCAL, 0}, s);
    _TUNDATA *fixed = model.Add({TUN_TUNNEL, "", "intra", 80, 8080, FWD_LOCAL, 1}, s);
    _TUNDATA *unmatched = model.Add({TUN_TUNNEL, "", "other", 81, 0, FWD_LOCAL, 1}, s);
    Connect(s);
    ASSERT_EQ(s->GetState(), ST_CONNECTED) << qPrintable(Console(s));
    // The reply of 14 equals the length of the report text "40123:INTRA:80": 5 + 1 + 5 + 1 + 2.
    // Without a report channel the client prints -1 instead, as a later test shows.
    EXPECT_TRUE(consoles[s]->WaitFor("report reply 14\n"));
    EXPECT_TRUE(Console(s).contains("40123:INTRA:80\r\n"));
    EXPECT_EQ(chosen->nTunnelPort.load(), 40123u);
    // dwState holds the state in the ST_MASK bits and the flags in the others; masking the state
    // out compares the flags alone.
    EXPECT_EQ(chosen->dwState.load() & ~ST_MASK, TUNF_AUTOPORT | TUNF_TEXTSTALE);
    EXPECT_EQ(unmatched->nTunnelPort.load(), 0u); // no report: 0, flags all the same
    EXPECT_EQ(unmatched->dwState.load() & ~ST_MASK, TUNF_AUTOPORT | TUNF_TEXTSTALE);
    EXPECT_EQ(fixed->dwState.load() & ~ST_MASK, 0u);
    // The scripted client reports ports but listens on none: every forward of
    // it is failed, each with its line, and the server stays connected.
    for (_TUNDATA *p : {chosen, fixed, unmatched})
        EXPECT_EQ(p->GetState(), ST_FAILED);
    EXPECT_TRUE(Console(s).contains("Forward 40123 is not listening\r\n"));
    EXPECT_TRUE(Console(s).contains("Forward 8080 is not listening"));
    EXPECT_TRUE(
        Console(s).contains("Forward L0:other:81 has no port: the client reported none\r\n"))
        << qPrintable(Console(s));
    // The text shows the chosen port in place of 0 and keeps the tunnel's own spelling of the
    // host, not that of the report.
    EXPECT_EQ(CTunModel::GetText(chosen), "L*:40123:intra:80");
    // The report socket is gone with the connect.
    EXPECT_EQ(QDir(runtime.path() + "/velmora").entryList(QDir::System | QDir::NoDotAndDotDot),
              QStringList());

    // Cleared here so that finding the flag again after the disconnect proves that the disconnect
    // set it.
    chosen->ClearFlags(TUNF_TEXTSTALE); // as the refresh does
    DoDisconnect(nullptr, s);
    EXPECT_EQ(chosen->nTunnelPort.load(), 0u);
    // Compared without a mask: the state bits must be zero too, which shows that the failed state
    // from the connect is gone.
    EXPECT_EQ(chosen->dwState.load(), TUNF_AUTOPORT | TUNF_TEXTSTALE) << "no failed mark either";
    // A port that was configured is not forgotten; this tunnel did not get TUNF_AUTOPORT, the mark
    // of a chosen one.
    EXPECT_EQ(fixed->nTunnelPort.load(), 8080u);
    EXPECT_EQ(fixed->GetState(), ST_IDLE);
}

// A dynamic forward has no destination to name it in its report ("<port>::"):
// the dynamic forwards that asked for a port take the dynamic reports in the
// order of their configuration lines, apart from the local forwards' reports.
TEST_F(SessionJobsTest, DynamicForwardsTakeTheirChosenPortsInTheirOrder)
{
    // The local report sits between the two dynamic ones. Taken in order, 40201 goes to first and
    // 40202 to second; the local report must not use up a turn, and the fourth port-0 dynamic
    // forward finds no report left.
    _TUNDATA *s =
        Server("s", "report 40201::\nreport 40123:intra:80\nreport 40202::\n" + QByteArray(kUp));
    // The entry dialog leaves a dynamic forward's hidden host and port as they were.
    _TUNDATA *first = model.Add({TUN_TUNNEL, "", "intra", 80, 0, FWD_DYNAMIC, 1}, s);
    // Same host and port as the dynamic forward above, so only the kind of forward can tell which
    // of them "40123:intra:80" belongs to.
    _TUNDATA *local = model.Add({TUN_TUNNEL, "", "intra", 80, 0, FWD_LOCAL, 1}, s);
    // Has a port of its own and stands between first and second: if it took a report, second would
    // not get 40202.
    _TUNDATA *fixed = model.Add({TUN_TUNNEL, "", "", 0, 1080, FWD_DYNAMIC, 1}, s);
    _TUNDATA *second = model.Add({TUN_TUNNEL, "", "", 0, 0, FWD_DYNAMIC, 1}, s);
    _TUNDATA *unreported = model.Add({TUN_TUNNEL, "", "", 0, 0, FWD_DYNAMIC, 1}, s);
    Connect(s);
    ASSERT_EQ(s->GetState(), ST_CONNECTED) << qPrintable(Console(s));
    EXPECT_EQ(first->nTunnelPort.load(), 40201u);
    EXPECT_EQ(local->nTunnelPort.load(), 40123u);
    EXPECT_EQ(second->nTunnelPort.load(), 40202u);
    EXPECT_EQ(unreported->nTunnelPort.load(), 0u);
    for (_TUNDATA *p : {first, local, second, unreported})
        EXPECT_EQ(p->dwState.load() & ~ST_MASK, TUNF_AUTOPORT | TUNF_TEXTSTALE);
    EXPECT_EQ(fixed->nTunnelPort.load(), 1080u);
    EXPECT_EQ(fixed->dwState.load() & ~ST_MASK, 0u);
    EXPECT_EQ(CTunModel::GetText(second), "D40202");

    DoDisconnect(nullptr, s);
    EXPECT_EQ(first->nTunnelPort.load(), 0u);
    EXPECT_EQ(second->nTunnelPort.load(), 0u);
    EXPECT_EQ(fixed->nTunnelPort.load(), 1080u);
}

// The script tries to report although nothing asked for a port: one forward has a fixed port, and
// the other has port 0 but is a remote one.
TEST_F(SessionJobsTest, ServerWithoutPortZeroForwardsOpensNoReportChannel)
{
    _TUNDATA *s = Server("s", "report 1:x:1\n" + QByteArray(kUp));
    model.Add({TUN_TUNNEL, "", "intra", 80, 8080, FWD_LOCAL, 1}, s);
    model.Add({TUN_TUNNEL, "", "intra", 80, 0, FWD_REMOTE, 1}, s); // only local ones ask
    Connect(s);
    EXPECT_EQ(s->GetState(), ST_CONNECTED);
    EXPECT_TRUE(consoles[s]->WaitFor("report reply -1\n"));
}

// Here the parent's client really listens: "listen 0" opens a free port and %p puts its number
// into the report. The inner server can therefore pass the check that its parent's client holds
// the port, which the parameterised rows below make fail.
TEST_F(SessionJobsTest, ChainedServerConnectsThroughThePortItsParentsClientChose)
{
    _TUNDATA *outer = Server("outer", "listen 0\nreport %p:inner:2022\n" + QByteArray(kUp));
    // The config commands print values from the configuration file written for the inner client,
    // so the test sees where that client was sent.
    _TUNDATA *inner =
        Server(outer, {TUN_CHAINED, "u2", "inner", 2022, 0, FWD_LOCAL, 1},
               "config Port\nconfig HostName\nconfig HostKeyAlias\n" + QByteArray(kUp));
    Connect(outer);
    EXPECT_EQ(outer->GetState(), ST_CONNECTED);
    // A single connect on the outer server also connected the chained one below it.
    EXPECT_EQ(inner->GetState(), ST_CONNECTED) << qPrintable(Console(inner));
    // The client's own text arrives through the stderr relay, beside the job.
    const QString strPort = QString::number(inner->nTunnelPort.load());
    // The client is sent to localhost and the chosen port, while HostKeyAlias names the real
    // target. Without the alias, ssh would look up the host key under localhost and a port that
    // changes between connects.
    EXPECT_TRUE(consoles[inner]->WaitFor("Port " + strPort +
                                         "\nHostName localhost\nHostKeyAlias [inner]:2022\n"));
    EXPECT_EQ(inner->dwState.load(), ST_CONNECTED | TUNF_AUTOPORT | TUNF_TEXTSTALE);

    // The chained server goes first, then the server that carries its forward.
    DoDisconnect(nullptr, outer);
    EXPECT_EQ(inner->GetState(), ST_DISCONNECTED);
    EXPECT_EQ(inner->nTunnelPort.load(), 0u);
    EXPECT_EQ(outer->GetState(), ST_DISCONNECTED);
}

// A listener of the test's own on 127.0.0.1, for as long as the object lives.
class CTestListener
{
public:
    ~CTestListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
    // back. On failure the port stays 0 and the destructor closes whatever was opened.
    bool Listen()
    {
        // SOCK_CLOEXEC keeps the socket out of the clients the test starts; an inherited copy
        // would make a client a holder of the port too.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return false;
        m_nPort = ntohs(addr.sin_port);
        return true;
    }
    uint16_t Port() const { return m_nPort; }

private:
    int m_fd = -1;
    uint16_t m_nPort = 0;
};

// A port nobody listens on a moment ago.
uint16_t FreeTcpPort()
{
    // The listener closes when the function returns, after its number was read, so the port is
    // free again. The result is 0 if listening failed.
    CTestListener listener;
    return listener.Listen() ? listener.Port() : 0;
}

// A chained server is reached only through its parent's own client: whatever
// else listens on its port, or nothing, gets no login.
struct CThroughParentCase
{
    const char *pszName;
    QByteArray outerScript;
    bool bSomeoneElseListens; // a program of the test holds the chained port
    const char *pszLine;      // the start of the chained server's console line
};

// Found by GoogleTest when it prints a parameter; without it a failing row would be shown as raw
// bytes.
void PrintTo(const CThroughParentCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ChainedThroughParentTest : public SessionJobsTest,
                                 public testing::WithParamInterface<CThroughParentCase>
{
};

// The inner script begins with "args", so a client started by mistake would betray itself by
// printing its arguments.
TEST_P(ChainedThroughParentTest, StartsNoClientUnlessTheParentsClientHoldsThePort)
{
    const CThroughParentCase &row = GetParam();
    CTestListener other;
    ASSERT_TRUE(other.Listen());
    const uint16_t nPort = row.bSomeoneElseListens ? other.Port() : FreeTcpPort();
    _TUNDATA *outer = Server("outer", row.outerScript);
    _TUNDATA *inner = Server(outer, {TUN_CHAINED, "u2", "inner", 22, nPort, FWD_LOCAL, 1},
                             "args\n" + QByteArray(kUp));
    Connect(outer);
    EXPECT_EQ(inner->GetState(), ST_FAILED);
    // Only the start is compared, because the port number differs from run to run.
    EXPECT_TRUE(Console(inner).startsWith(row.pszLine)) << qPrintable(Console(inner));
    EXPECT_EQ(Console(inner).count("\r\n"), 1) << "one console line";
    EXPECT_FALSE(Console(inner).contains("[-oProtocol=2]")) << "its client was started";
    DoDisconnect(nullptr, outer);
}

// In the last two rows the parent connects, but its script has no listen command, so its client
// does not hold the port: once nothing does, once the test's own listener.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChainedThroughParentTest,
    testing::Values(
        CThroughParentCase{"ParentRefused", kRefused, false,
                           "Not connected: its parent server u@outer"},
        CThroughParentCase{"NothingListens", kUp, false, "Not connected: nothing listens on port"},
        CThroughParentCase{"AnotherProgramHoldsThePort", kUp, true, "Not connected: port "}),
    [](const auto &info) { return std::string(info.param.pszName); });

// The dying client answers the init and then exits, so it counts as connected until the keep-alive
// gets no reply.
TEST_F(SessionJobsTest, KeepAliveMarksADeadClientFailedAndKeepsChosenPortsOfChildren)
{
    _TUNDATA *alive = Server("alive", kUp);
    _TUNDATA *dying = Server("dying", "report 40123:intra:80\nexpect-init\npacket u8:2 u32:3\n"
                                      "exit 0\n");
    _TUNDATA *tunnel = model.Add({TUN_TUNNEL, "", "intra", 80, 0, FWD_LOCAL, 1}, dying);
    Connect(internet);
    ASSERT_EQ(dying->GetState(), ST_CONNECTED);

    ASSERT_TRUE(pool.StartJob(DoTest, internet, false));
    // Used as a join: it waits for the keep-alive job, so the checks below see its final result.
    pool.Teardown();
    EXPECT_EQ(alive->GetState(), ST_CONNECTED);
    EXPECT_TRUE(Console(alive).endsWith("Tested\r\n"));
    EXPECT_EQ(dying->GetState(), ST_FAILED);
    EXPECT_FALSE(Console(dying).contains("Tested"));
    // Failing is not disconnecting: the chosen port stays until a disconnect forgets it.
    EXPECT_EQ(tunnel->nTunnelPort.load(), 40123u);
    EXPECT_FALSE(static_cast<CSshSession *>(dying->pSession.get())->HasChild());

    // A server without a client is skipped silently.
    const QString before = Console(dying);
    // Forced to connected although the client was reaped, which leaves the missing client as the
    // only reason to skip the server.
    dying->SetState(ST_CONNECTED);
    DoTest(nullptr, dying);
    EXPECT_EQ(Console(dying), before);
}

TEST_F(SessionJobsTest, UnwritableConfigurationOrUnsafeFieldFailsWithoutAClient)
{
    _TUNDATA *s = Server("s", "args\n" + QByteArray(kUp));
    // The folder does not exist, so the configuration file cannot be created and the client, which
    // would print "[-F", is not started.
    setenv("TMPDIR", "/nonexistent-velmora", 1);
    Connect(s);
    EXPECT_EQ(s->GetState(), ST_FAILED);
    EXPECT_TRUE(Console(s).startsWith("Cannot write the ssh configuration file: "));
    EXPECT_FALSE(Console(s).contains("[-F"));

    setenv("TMPDIR", qPrintable(tmp.path()), 1);
    // A line break in the user name would begin a new line in the configuration file and add a
    // ProxyCommand option there. The value is refused and its line break shown as \x0a, so the
    // message stays on one line.
    _TUNDATA *bad = Server(internet, {TUN_SERVER, "u\nProxyCommand x", "h", 22, 0, 0, 1}, kUp);
    Connect(bad);
    EXPECT_EQ(bad->GetState(), ST_FAILED);
    EXPECT_EQ(Console(bad).count("\r\n"), 1);
    EXPECT_TRUE(Console(bad).startsWith("Refused user name \"u\\x0aProxyCommand x\""));
    EXPECT_EQ(LeftoverConfigs(), QStringList());
}

// The client prints its arguments before it sleeps, so seeing "[-F" proves that the first connect
// has begun and is still waiting for the version when the second job starts.
TEST_F(SessionJobsTest, ASecondWorkerStartsNoSecondClient)
{
    _TUNDATA *s = Server("s", "args\nsleep 300\n" + QByteArray(kUp));
    ASSERT_TRUE(pool.StartJob(DoConnect, s, true));
    ASSERT_TRUE(consoles[s]->WaitFor("[-F"));
    // A connect-all reaches the busy server and waits for its lock.
    internet->SetState(ST_BUSY);
    ASSERT_TRUE(pool.StartJob(DoConnect, internet, false));
    EXPECT_EQ(pool.WorkerCount(), 2u);
    pool.Teardown();
    EXPECT_EQ(s->GetState(), ST_CONNECTED);
    EXPECT_EQ(Console(s).count("[-F"), 1);
    EXPECT_EQ(internet->GetState(), ST_IDLE);
}

TEST_F(SessionJobsTest, AConnectThatFindsTheClientEndedStartsItAgain)
{
    _TUNDATA *s = Server("s", "args\nexpect-init\npacket u8:2 u32:3\nexit 0\n");
    Connect(s);
    ASSERT_EQ(s->GetState(), ST_CONNECTED);
    ASSERT_TRUE(consoles[s]->WaitFor("[-F"));
    // The client has ended but is not reaped yet: a later connect must not take
    // it for a running one.
    auto *pSession = static_cast<CSshSession *>(s->pSession.get());
    // Waits up to 1000 times 10 ms, about ten seconds, for the process to end. HasLiveChild then
    // turns false while HasChild stays true until the client is reaped.
    for (int i = 0; i < 1000 && pSession->HasLiveChild(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(pSession->HasChild());
    Connect(s);
    EXPECT_EQ(s->GetState(), ST_CONNECTED);
    // The end of one argument line followed directly by the start of the next proves two starts of
    // the client.
    EXPECT_TRUE(consoles[s]->WaitFor("][sftp]\n[-F"));
}

TEST_F(SessionJobsTest, TeardownEndsAConnectThatWaitsForALogin)
{
    _TUNDATA *s = Server("s", "args\nhang\n");
    ASSERT_TRUE(pool.StartJob(DoConnect, s, true));
    ASSERT_TRUE(consoles[s]->WaitFor("[-F"));
    // Must come before Teardown: the client hangs without replying, so the worker's read would not
    // end by itself and Teardown would wait on it.
    AbandonSessions(internet);
    pool.Teardown(); // returns: the pending read failed at once
    EXPECT_EQ(s->GetState(), ST_FAILED);
    EXPECT_FALSE(static_cast<CSshSession *>(s->pSession.get())->HasChild());
}

// The model asks the given callback whether a job is running and, while one is, keeps a removed
// node as retired instead of freeing it.
TEST_F(SessionJobsTest, DeletedServerStaysValidWhileTheKeepAliveWalksIt)
{
    model.SetJobsRunning([this] { return pool.IsAnyJobRunning(); });
    // Added first and therefore visited first; its sleep delays the reply and holds the walk here
    // while the next server is removed.
    _TUNDATA *slow = Server("slow", "expect-init\npacket u8:2 u32:3\nsleep 400\nserve-realpath\n");
    _TUNDATA *gone = Server("gone", kUp);
    Connect(internet);
    ASSERT_EQ(gone->GetState(), ST_CONNECTED);
    ASSERT_TRUE(pool.StartJob(DoTest, internet, false));
    // While the keep-alive waits on the first server, the second is taken away.
    gone->SetState(ST_DISCONNECTED);
    model.Remove(gone);
    // The result counts the nodes still held back: one while the job may yet reach it, none once
    // the job has ended.
    EXPECT_EQ(model.CollectRetired(), 1u);
    pool.Teardown();
    EXPECT_EQ(model.CollectRetired(), 0u);
    EXPECT_EQ(slow->GetState(), ST_CONNECTED);
}

} // namespace
