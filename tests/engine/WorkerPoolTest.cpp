/*
 * Checks how a worker pool hands out jobs, grows, reuses workers and shuts down. Each job reports
 * itself as running and then blocks on a shared gate, so a test can wait until an exact number of
 * workers is occupied before it looks at the pool. Opening the gate lets the jobs end and put
 * their entries back to idle. The gate has to be open for Teardown to finish, as it joins the
 * workers.
 */
#include "engine/WorkerPool.h"
#include "model/TunModel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Jobs block until the test opens the gate, so the test controls which workers
// are busy.
std::mutex g_lock;
// Wakes both the jobs waiting for the gate and the test waiting for the running count, hence
// notify_all throughout.
std::condition_variable g_changed;
bool g_open = false;
int g_running = 0;
std::vector<std::vector<_TUNDATA *>> g_seen; // children each keep-alive job walked

int GatedJob(CMyWorkerThread *, _TUNDATA *pEntry)
{
    std::unique_lock guard(g_lock);
    ++g_running;
    g_seen.push_back(pEntry->aChildren);
    g_changed.notify_all();
    g_changed.wait(guard, [] { return g_open; });
    --g_running;
    g_changed.notify_all();
    pEntry->SetState(ST_IDLE);
    return 0;
}

class WorkerPoolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_open = false;
        g_running = 0;
        g_seen.clear();
        internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
        for (const char *host : {"a", "b", "c"})
            servers.push_back(model.Add({TUN_SERVER, "u", host, 22, 0, 0, 1}, internet));
    }
    void TearDown() override
    {
        Open();
        pool.Teardown();
    }
    void WaitRunning(int n)
    {
        std::unique_lock guard(g_lock);
        g_changed.wait(guard, [n] { return g_running == n; });
    }
    void Open()
    {
        std::lock_guard guard(g_lock);
        g_open = true;
        g_changed.notify_all();
    }

    CTunModel model;
    _TUNDATA *internet;
    std::vector<_TUNDATA *> servers;
    // Declared last, so destroyed before the model whose entries the jobs use.
    CWorkerPool pool;
};

TEST_F(WorkerPoolTest, GrowsWhenAllAreBusyAndReusesEndedWorkers)
{
    ASSERT_TRUE(pool.StartJob(GatedJob, servers[0], true));
    EXPECT_EQ(servers[0]->GetState(), ST_BUSY);
    ASSERT_TRUE(pool.StartJob(GatedJob, servers[1], true));
    WaitRunning(2);
    EXPECT_EQ(pool.WorkerCount(), 2u);
    ASSERT_TRUE(pool.StartJob(GatedJob, servers[2], false));
    WaitRunning(3);
    EXPECT_EQ(pool.WorkerCount(), 3u);
    EXPECT_TRUE(pool.IsAnyJobRunning());

    Open();
    WaitRunning(0);
    // The count reaches 0 inside the job, before the worker itself counts as free; starting the
    // next job at once could add a fourth worker.
    while (pool.IsAnyJobRunning())
        std::this_thread::yield();
    ASSERT_TRUE(pool.StartJob(GatedJob, servers[0], true));
    EXPECT_EQ(pool.WorkerCount(), 3u); // never shrinks, reuses the first
    EXPECT_EQ(pool.FindFreeWorker(), pool.FindFreeWorker());
}

TEST_F(WorkerPoolTest, TeardownJoinsRunningJobsOnceTheyEnd)
{
    ASSERT_TRUE(pool.StartJob(GatedJob, servers[0], true));
    ASSERT_TRUE(pool.StartJob(GatedJob, internet, false));
    WaitRunning(2);
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Open();
    });
    pool.Teardown();
    EXPECT_FALSE(pool.IsAnyJobRunning());
    opener.join();
}

} // namespace
