// The keep-alive when the server goes away, loudly or silently.
#include "E2EFixture.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "engine/WorkerPool.h"

#include <chrono>
#include <thread>

namespace {

class LinkLossTest : public CE2EFixture
{
};

TEST_F(LinkLossTest, StoppedServerFailsAtTheNextKeepAlive)
{
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED);
    DoTest(nullptr, internet);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED);

    sshd->Stop(); // the listener and the process that serves the session
    DoTest(nullptr, internet);
    EXPECT_EQ(pServer->GetState(), ST_FAILED);
    EXPECT_FALSE(static_cast<CSshSession *>(pServer->pSession.get())->HasChild());
}

// A frozen server keeps the TCP link open but answers nothing: only ssh's own
// probes (every 10 s, 2 unanswered ones allowed) end the wait of the keep-alive
// request, within about 30 s.
TEST_F(LinkLossTest, FrozenServerFailsWithinFortySecondsAndFreesItsWorker)
{
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED);
    ASSERT_GT(sshd->FreezeSessions(), 0u);

    CWorkerPool pool;
    ASSERT_TRUE(pool.StartJob(DoTest, internet, false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (pServer->GetState() != ST_FAILED && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pServer->GetState(), ST_FAILED) << "still not failed after 40 s";

    const auto freeBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pool.IsAnyJobRunning() && std::chrono::steady_clock::now() < freeBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(pool.IsAnyJobRunning());
    EXPECT_TRUE(pool.StartJob(DoTest, internet, false)) << "the next keep-alive must run";
    pool.Teardown();
}

} // namespace
