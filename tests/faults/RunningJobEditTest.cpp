// While a job runs, nothing below the entry it runs on can be edited, whatever
// states it has set on the way: a failed parent's job still reads the fields of
// the chained servers it goes on to connect.
#include "FaultSupport.h"
#include "HoldingHelper.h"
#include "e2e/E2EFixture.h"
#include "e2e/LoopbackSshd.h"
#include "engine/SessionJobs.h"
#include "engine/WorkerPool.h"

namespace {

class FaultRunningJobEditTest : public CE2EFixture
{
};

// The parent fails at once (nothing listens on its port) and its job goes on to
// the chained server, which it reaches on the loopback sshd all the same: its
// login waits for the password. The parent shows failed meanwhile, yet neither
// it nor anything below it can be edited until the job has ended.
TEST_F(FaultRunningJobEditTest, NothingUnderARunningJobIsEditable)
{
    const CHoldingHelper helper(home.Root(), "edit passphrase");
    ASSERT_TRUE(helper.IsValid());
    UseKeyWithPassphrase("edit passphrase");
    ASSERT_FALSE(HasFatalFailure());
    SetPasswordHelper(helper.Path());
    helper.Hold();
    // A loopback port that nothing listens on: free a moment ago, and still.
    const uint16_t nClosed = FreeLoopbackPort();
    ASSERT_NE(nClosed, 0);
    _TUNDATA *pParent = AddServer(kUser, nClosed);
    _TUNDATA *pChained = AddChained(pParent, kUser, sshd->Port());
    pChained->nTunnelPort.store(sshd->Port()); // its client goes to localhost:<that port>
    _TUNDATA *pTunnel = AddTunnel(pChained, FWD_LOCAL, 0, sshd->Port());
    _TUNDATA *pOther = AddServer(kUser, sshd->Port());

    CWorkerPool pool;
    ASSERT_TRUE(pool.StartJob(DoConnect, pParent, true));
    ASSERT_TRUE(WaitFor([&] { return helper.WasAsked(); }))
        << qPrintable(ConsoleOf(pParent).Text() + ConsoleOf(pChained).Text());
    EXPECT_EQ(pParent->GetState(), ST_FAILED);
    EXPECT_EQ(pChained->GetState(), ST_BUSY);
    for (const _TUNDATA *pEntry : {pParent, pChained, pTunnel})
        EXPECT_FALSE(model.IsEditable(pEntry)) << qPrintable(CTunModel::GetText(pEntry));
    EXPECT_TRUE(model.IsEditable(pOther)) << "a server outside the job";

    helper.Release();
    ASSERT_TRUE(WaitFor([&] { return !pool.IsAnyJobRunning(); })) << "the job hangs";
    EXPECT_EQ(pChained->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pChained).Text());
    EXPECT_TRUE(model.IsEditable(pParent)) << "failed, and no job runs";

    ASSERT_TRUE(pool.StartJob(DoDisconnect, pParent, false));
    ASSERT_TRUE(WaitFor([&] { return !pool.IsAnyJobRunning(); })) << "the disconnect hangs";
    for (const _TUNDATA *pEntry : {pParent, pChained, pTunnel})
        EXPECT_TRUE(model.IsEditable(pEntry)) << qPrintable(CTunModel::GetText(pEntry));
    pool.Teardown();
    EXPECT_TRUE(ClientProcesses(10000).empty());
    EXPECT_EQ(TemporaryFiles(), QStringList());
}

} // namespace
