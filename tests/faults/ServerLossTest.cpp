// The server side going away: what the link-loss tests leave out. A killed
// sshd that comes back, and an sshd that freezes before or during a connect.
#include "FaultSupport.h"
#include "HoldingHelper.h"
#include "e2e/E2EFixture.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "engine/WorkerPool.h"

#include <csignal>

namespace {

class FaultServerLossTest : public CE2EFixture
{
};

TEST_F(FaultServerLossTest, KilledServerFailsAndConnectsAgainOnceItIsBack)
{
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED);

    sshd->Stop(); // SIGKILL for the listener and the processes of every session
    DoTest(nullptr, internet);
    EXPECT_EQ(pServer->GetState(), ST_FAILED);
    EXPECT_FALSE(static_cast<CSshSession *>(pServer->pSession.get())->HasChild());
    EXPECT_TRUE(ClientProcesses(10000).empty());

    // While the server is down a connect fails at once, and says why.
    Connect(pServer);
    EXPECT_EQ(pServer->GetState(), ST_FAILED);
    EXPECT_TRUE(ConsoleOf(pServer).WaitFor("Connection refused"));

    ASSERT_TRUE(sshd->Restart());
    Connect(pServer);
    EXPECT_EQ(pServer->GetState(), ST_CONNECTED);
    DoTest(nullptr, internet);
    EXPECT_EQ(pServer->GetState(), ST_CONNECTED);
    EXPECT_TRUE(ConsoleOf(pServer).Text().endsWith("Tested\r\n"));
}

enum class EFreeze
{
    Listener, // before the connect: the kernel accepts, sshd never says a word
    Session,  // while ssh waits for the key's passphrase, in the middle of the login
};

struct CFreezeCase
{
    const char *pszName;
    EFreeze freeze;
};

void PrintTo(const CFreezeCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class FaultFrozenServerTest : public CE2EFixture, public testing::WithParamInterface<CFreezeCase>
{
};

// A frozen server never ends the connection either: the connect must give up on
// its own, say so, free its worker, and leave the other servers alone.
TEST_P(FaultFrozenServerTest, ConnectFailsInTimeAndFreesItsWorker)
{
    _TUNDATA *pOther = AddServer(kUser, sshd->Port());
    Connect(pOther);
    ASSERT_EQ(pOther->GetState(), ST_CONNECTED);
    const CHoldingHelper helper(home.Root(), "frozen passphrase");
    ASSERT_TRUE(helper.IsValid());
    const bool bInLogin = GetParam().freeze == EFreeze::Session;
    if (bInLogin) {
        UseKeyWithPassphrase("frozen passphrase");
        ASSERT_FALSE(HasFatalFailure());
        SetPasswordHelper(helper.Path());
        helper.Hold();
    }
    CLoopbackSshd *pFrozen = StartMoreSshd();
    ASSERT_TRUE(pFrozen);
    _TUNDATA *pServer = AddServer(kUser, pFrozen->Port());

    CWorkerPool pool;
    std::vector<pid_t> aFrozen{pFrozen->Pid()};
    if (bInLogin) {
        ASSERT_TRUE(pool.StartJob(DoConnect, pServer, true));
        ASSERT_TRUE(WaitFor([&] { return helper.WasAsked(); })) << "the login was not reached";
        const std::vector<pid_t> aSessions = pFrozen->SessionProcesses();
        aFrozen.insert(aFrozen.end(), aSessions.begin(), aSessions.end());
    }
    for (pid_t pid : aFrozen)
        ::kill(pid, SIGSTOP);
    if (bInLogin) {
        helper.Release();
    } else {
        ASSERT_TRUE(pool.StartJob(DoConnect, pServer, true));
    }
    // ssh's own limits end the wait; this one only keeps a hanging connect from
    // stopping the run.
    const bool bEnded = WaitFor([&] { return !pool.IsAnyJobRunning(); }, 120000);
    for (pid_t pid : aFrozen)
        ::kill(pid, SIGCONT);
    ASSERT_TRUE(bEnded) << "the connect still hangs";
    EXPECT_EQ(pServer->GetState(), ST_FAILED);
    const QString strText = ConsoleOf(pServer).Text();
    EXPECT_TRUE(strText.contains("timed out") || strText.contains("not responding"))
        << qPrintable(strText);
    EXPECT_EQ(pOther->GetState(), ST_CONNECTED);

    // Thawed, the server takes the next connect.
    Connect(pServer);
    EXPECT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    pool.Teardown();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultFrozenServerTest,
                         testing::Values(CFreezeCase{"BeforeTheConnect", EFreeze::Listener},
                                         CFreezeCase{"DuringTheLogin", EFreeze::Session}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
