// While a job runs, nothing below the entry it runs on can be edited, whatever
// states it has set on the way: a connected parent's job still reads the fields
// of the chained servers it goes on to connect.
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

// The parent connects and its job goes on to the chained server, whose login
// waits for its password. The parent shows connected meanwhile, yet neither it
// nor anything below it can be edited until the job has ended.
TEST_F(FaultRunningJobEditTest, NothingUnderARunningJobIsEditable)
{
    AcquireTestUser();
    if (IsSkipped() || HasFatalFailure())
        return;
    const CHoldingHelper helper(home.Root(), TestUser().Password());
    ASSERT_TRUE(helper.IsValid());
    SetPasswordHelper(helper.Path());
    helper.Hold();
    CLoopbackSshd *pInner = StartMoreSshd({{CTestUser::kName}, true});
    ASSERT_TRUE(pInner);
    _TUNDATA *pParent = AddServer(kUser, sshd->Port());
    _TUNDATA *pChained = AddChained(pParent, CTestUser::kName, pInner->Port());
    _TUNDATA *pTunnel = AddTunnel(pChained, FWD_LOCAL, 0, sshd->Port());
    _TUNDATA *pOther = AddServer(kUser, sshd->Port());

    CWorkerPool pool;
    ASSERT_TRUE(pool.StartJob(DoConnect, pParent, true));
    ASSERT_TRUE(WaitFor([&] { return helper.WasAsked(); }))
        << qPrintable(ConsoleOf(pParent).Text() + ConsoleOf(pChained).Text());
    EXPECT_EQ(pParent->GetState(), ST_CONNECTED);
    EXPECT_EQ(pChained->GetState(), ST_BUSY);
    for (const _TUNDATA *pEntry : {pParent, pChained, pTunnel})
        EXPECT_FALSE(model.IsEditable(pEntry)) << qPrintable(CTunModel::GetText(pEntry));
    EXPECT_TRUE(model.IsEditable(pOther)) << "a server outside the job";

    helper.Release();
    ASSERT_TRUE(WaitFor([&] { return !pool.IsAnyJobRunning(); })) << "the job hangs";
    EXPECT_EQ(pChained->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pChained).Text());

    ASSERT_TRUE(pool.StartJob(DoDisconnect, pParent, false));
    ASSERT_TRUE(WaitFor([&] { return !pool.IsAnyJobRunning(); })) << "the disconnect hangs";
    for (const _TUNDATA *pEntry : {pParent, pChained, pTunnel})
        EXPECT_TRUE(model.IsEditable(pEntry)) << qPrintable(CTunModel::GetText(pEntry));
    pool.Teardown();
    EXPECT_TRUE(ClientProcesses(10000).empty());
    EXPECT_EQ(TemporaryFiles(), QStringList());
}

} // namespace
