// The ssh client killed in the real chain: the program Velmora starts (the
// velmora-ssh adapter) or OpenSSH's ssh below it, during the login, during a
// keep-alive and while idle.
#include "FaultSupport.h"
#include "HoldingHelper.h"
#include "e2e/E2EFixture.h"
#include "e2e/ProcessTree.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "engine/WorkerPool.h"

#include <csignal>

namespace {

enum class EPhase
{
    Login,     // ssh waits for the key's passphrase from the password helper
    KeepAlive, // the keep-alive waits for its reply (ssh is stopped meanwhile)
    Idle,      // connected, nothing pending; the next keep-alive finds out
};

enum class EVictim
{
    Adapter, // the client Velmora started
    OpenSsh, // OpenSSH's ssh, the adapter's child
};

struct CRealKillCase
{
    const char *pszName;
    EPhase phase;
    EVictim victim;
    const char *pszFailed; // the engine's line about it, from its start
};

void PrintTo(const CRealKillCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CRealKillCase kRealKillCases[] = {
    {"AdapterDuringLogin", EPhase::Login, EVictim::Adapter, kAborted},
    {"OpenSshDuringLogin", EPhase::Login, EVictim::OpenSsh, kAborted},
    {"AdapterDuringKeepAlive", EPhase::KeepAlive, EVictim::Adapter, kAborted},
    {"OpenSshDuringKeepAlive", EPhase::KeepAlive, EVictim::OpenSsh, kAborted},
    {"AdapterWhileIdle", EPhase::Idle, EVictim::Adapter, kEnded},
    {"OpenSshWhileIdle", EPhase::Idle, EVictim::OpenSsh, kEnded},
};

class RealKillTest : public CE2EFixture, public testing::WithParamInterface<CRealKillCase>
{
};

TEST_P(RealKillTest, EntryFailsLeavesNothingAndConnectsAgain)
{
    const CRealKillCase &row = GetParam();
    _TUNDATA *other = AddServer(kUser, sshd->Port());
    Connect(other);
    ASSERT_EQ(other->GetState(), ST_CONNECTED);
    const CHoldingHelper helper(home.Root(), "fault passphrase");
    ASSERT_TRUE(helper.IsValid());
    if (row.phase == EPhase::Login) {
        UseKeyWithPassphrase("fault passphrase");
        ASSERT_FALSE(HasFatalFailure());
        SetPasswordHelper(helper.Path());
        helper.Hold();
    }
    _TUNDATA *victim = AddServer(kUser, sshd->Port());
    auto *pSession = static_cast<CSshSession *>(victim->pSession.get());

    CWorkerPool pool;
    if (row.phase == EPhase::Login) {
        ASSERT_TRUE(pool.StartJob(DoConnect, victim, true));
        ASSERT_TRUE(WaitFor([&] { return helper.WasAsked(); }))
            << "the password helper was not asked";
    } else {
        Connect(victim);
        ASSERT_EQ(victim->GetState(), ST_CONNECTED);
    }
    const pid_t pidAdapter = pSession->ClientPid();
    const pid_t pidSsh = FindBelow(pidAdapter, "ssh");
    ASSERT_GT(pidSsh, 0) << "no ssh below the adapter";
    // What the client runs, so that each of them can be seen to go.
    const std::vector<pid_t> aBelow = ProcessTree::Descendants(pidAdapter);
    if (row.phase == EPhase::KeepAlive) {
        ASSERT_EQ(::kill(pidSsh, SIGSTOP), 0);
        const qsizetype nTested = ConsoleOf(other).Text().count("Tested");
        ASSERT_TRUE(pool.StartJob(DoTest, internet, false));
        // The keep-alive passes the other server first, then waits on this one.
        ASSERT_TRUE(WaitFor([&] { return ConsoleOf(other).Text().count("Tested") > nTested; }));
        EXPECT_TRUE(pool.IsAnyJobRunning());
    }

    const QString strBefore = ConsoleOf(victim).Text();
    ASSERT_EQ(::kill(row.victim == EVictim::Adapter ? pidAdapter : pidSsh, SIGKILL), 0);
    if (row.phase == EPhase::Idle) {
        ASSERT_TRUE(WaitFor([&] { return !pSession->HasLiveChild(); }));
        EXPECT_EQ(victim->GetState(), ST_CONNECTED) << "nothing asked the client yet";
        ASSERT_TRUE(pool.StartJob(DoTest, internet, false));
    }
    ASSERT_TRUE(WaitFor([&] { return !pool.IsAnyJobRunning(); })) << "the job did not end";

    EXPECT_EQ(victim->GetState(), ST_FAILED);
    const QString strAdded = ConsoleOf(victim).Text().mid(strBefore.size());
    const QString strFailed = QString::fromLatin1(row.pszFailed);
    EXPECT_TRUE(strAdded.startsWith(strFailed) || strAdded.contains('\n' + strFailed))
        << qPrintable(strAdded);
    EXPECT_FALSE(strAdded.contains("Tested"));
    EXPECT_FALSE(pSession->HasChild());
    // Nothing the client ran is left: not ssh, not the password helper, nothing
    // else of its process group. (What ended comes to this process, the test's
    // subreaper, to be reaped.)
    std::vector<pid_t> aLeft = GroupMembers(pidAdapter);
    aLeft.insert(aLeft.end(), aBelow.begin(), aBelow.end());
    EXPECT_TRUE(ProcessTree::ReapAll(aLeft, 10000)) << "left behind by the client";

    // The other server and the keep-alive worker go on as before.
    ASSERT_TRUE(pool.StartJob(DoTest, internet, false)) << "no worker is free";
    ASSERT_TRUE(WaitFor([&] { return !pool.IsAnyJobRunning(); }));
    EXPECT_EQ(other->GetState(), ST_CONNECTED);
    EXPECT_TRUE(ConsoleOf(other).Text().endsWith("Tested\r\n"));

    // The server connects again.
    helper.Release();
    Connect(victim);
    EXPECT_EQ(victim->GetState(), ST_CONNECTED);
    Disconnect(internet);
    pool.Teardown();
    EXPECT_EQ(TemporaryFiles(), QStringList()) << "left in the temporary folder";
    EXPECT_EQ(RuntimeFiles(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Faults, RealKillTest, testing::ValuesIn(kRealKillCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
