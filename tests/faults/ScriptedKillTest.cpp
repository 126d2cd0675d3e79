// The ssh client killed at each moment a session can meet it, with the
// stand-in client, whose timing the test controls to the step.
#include "FaultSupport.h"
#include "ScriptedFixture.h"
#include "e2e/ProcessTree.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "platform/Lifeline.h"

#include <csignal>

namespace {

enum class EScriptPhase
{
    Handshake, // the connect waits for the reply to its init
    KeepAlive, // the keep-alive waits for the reply to its request
    Idle,      // connected, nothing pending; the next keep-alive finds out
};

struct CKillCase
{
    const char *pszName;
    EScriptPhase phase;
    const char *pszScript;
    const char *pszReady;  // what the client writes once it holds that moment
    const char *pszAfter;  // what comes after the kill, before the keep-alive
    const char *pszFailed; // how the console's one new line starts
};

void PrintTo(const CKillCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CKillCase kKillCases[] = {
    {"Handshake", EScriptPhase::Handshake, "stderr waiting for the login\\n\nhang\n",
     "waiting for the login\n", nullptr, kAborted},
    {"KeepAlive", EScriptPhase::KeepAlive,
     "expect-init\npacket u8:2 u32:3\nexpect-request\nstderr request taken\\n\nhang\n",
     "request taken\n", nullptr, kAborted},
    {"Idle", EScriptPhase::Idle, "expect-init\npacket u8:2 u32:3\nstderr idle\\n\nserve-realpath\n",
     "idle\n", nullptr, kEnded},
    // A child the client left behind answers the next keep-alive in its place,
    // the way an ssh outlives a killed velmora-ssh: the reply waits in the pipe
    // before the request goes out.
    {"IdleWithAnOrphanThatAnswers", EScriptPhase::Idle,
     "expect-init\npacket u8:2 u32:3\norphan u8:104 id+1 u32:1 str:/ str:/ u32:0\n"
     "stderr idle\\n\nhang\n",
     "idle\n", "orphan answered\n", kEnded},
};

class ScriptedKillTest : public CScriptedFixture, public testing::WithParamInterface<CKillCase>
{
};

TEST_P(ScriptedKillTest, EntryFailsWithOneLineAndNothingElseIsHurt)
{
    const CKillCase &row = GetParam();
    _TUNDATA *other = Server("other", kUp);
    _TUNDATA *victim = Server("victim", row.pszScript);
    // The lifeline pipe is made at the first launch and held for the process's
    // life; made here, it is part of what the counts start from.
    ASSERT_GE(CLifeline::ReadFd(), 0);
    const CProcessCounts before = CProcessCounts::Now();
    Connect(other);
    ASSERT_EQ(other->GetState(), ST_CONNECTED);

    if (row.phase == EScriptPhase::Handshake) {
        ASSERT_TRUE(pool.StartJob(DoConnect, victim, true));
    } else {
        Connect(victim);
        ASSERT_EQ(victim->GetState(), ST_CONNECTED);
        if (row.phase == EScriptPhase::KeepAlive) {
            ASSERT_TRUE(pool.StartJob(DoTest, internet, false));
        }
    }
    ASSERT_TRUE(ConsoleOf(victim).WaitFor(row.pszReady, 60000));
    const QString strBefore = ConsoleOf(victim).Text();
    CSshSession *pSession = SessionOf(victim);
    const pid_t pidClient = pSession->ClientPid();
    ASSERT_EQ(::kill(pidClient, SIGKILL), 0);
    if (row.pszAfter) {
        ASSERT_TRUE(ConsoleOf(victim).WaitFor(row.pszAfter, 60000));
    }
    if (row.phase == EScriptPhase::Idle) {
        ASSERT_TRUE(WaitFor([&] { return !pSession->HasLiveChild(); }));
        EXPECT_EQ(victim->GetState(), ST_CONNECTED) << "nothing asked the client yet";
        ASSERT_TRUE(pool.StartJob(DoTest, internet, false));
    }
    ASSERT_TRUE(WaitForJobs()) << "the job did not end";

    // The entry failed, its console says why in one line, its client is gone.
    EXPECT_EQ(victim->GetState(), ST_FAILED);
    QString strAdded = ConsoleOf(victim).Text().mid(strBefore.size());
    strAdded.remove(QStringLiteral("orphan answered\n"));
    EXPECT_EQ(strAdded.count(QStringLiteral("\r\n")), 1) << qPrintable(strAdded);
    EXPECT_TRUE(strAdded.startsWith(QString::fromLatin1(row.pszFailed))) << qPrintable(strAdded);
    EXPECT_FALSE(pSession->HasChild());
    // Nothing of the client's process group is left.
    EXPECT_TRUE(ProcessTree::ReapAll(GroupMembers(pidClient), 10000));

    // The other server and the keep-alive worker go on as before.
    ASSERT_TRUE(pool.StartJob(DoTest, internet, false)) << "no worker is free";
    ASSERT_TRUE(WaitForJobs());
    EXPECT_EQ(other->GetState(), ST_CONNECTED);
    EXPECT_TRUE(ConsoleOf(other).Text().endsWith(QStringLiteral("Tested\r\n")));

    // The server connects again once its client behaves.
    SetScript(victim, kUp);
    Connect(victim);
    EXPECT_EQ(victim->GetState(), ST_CONNECTED);

    DoDisconnect(nullptr, internet);
    pool.Teardown();
    EXPECT_EQ(TemporaryFiles(), QStringList());
    EXPECT_EQ(RuntimeFiles(), QStringList());
    const CProcessCounts after = CProcessCounts::Now();
    EXPECT_EQ(after.nProcesses, 0);
    EXPECT_EQ(after.nFds, before.nFds) << after.Text() << " against " << before.Text();
    EXPECT_EQ(after.nThreads, before.nThreads) << after.Text() << " against " << before.Text();
}

INSTANTIATE_TEST_SUITE_P(Faults, ScriptedKillTest, testing::ValuesIn(kKillCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
