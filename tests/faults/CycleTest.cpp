// Many connect and disconnect cycles of several servers through the real chain:
// nothing the cycles use may pile up in the program.
#include "FaultSupport.h"
#include "e2e/E2EFixture.h"
#include "engine/SessionJobs.h"
#include "engine/WorkerPool.h"

#include <QByteArray>

#include <chrono>
#include <iostream>

#ifndef VELMORA_FAULT_CYCLES_DEFAULT
#define VELMORA_FAULT_CYCLES_DEFAULT 100
#endif

namespace {

constexpr int kServers = 5;

// VELMORA_FAULT_CYCLES overrides the count of this build.
int CycleCount()
{
    bool bOk = false;
    const int nCycles = qEnvironmentVariableIntValue("VELMORA_FAULT_CYCLES", &bOk);
    return bOk && nCycles > 0 ? nCycles : VELMORA_FAULT_CYCLES_DEFAULT;
}

class FaultCycleTest : public CE2EFixture
{
protected:
    // Every server connected, each by a worker of its own as the Explorer does it,
    // then every one disconnected the same way.
    void Cycle(const std::vector<_TUNDATA *> &aServers)
    {
        for (_TUNDATA *pServer : aServers)
            ASSERT_TRUE(m_pool.StartJob(DoConnect, pServer, true));
        ASSERT_TRUE(WaitFor([this] { return !m_pool.IsAnyJobRunning(); }, 120000));
        for (_TUNDATA *pServer : aServers)
            ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
        for (_TUNDATA *pServer : aServers)
            ASSERT_TRUE(m_pool.StartJob(DoDisconnect, pServer, false));
        ASSERT_TRUE(WaitFor([this] { return !m_pool.IsAnyJobRunning(); }, 120000));
        for (_TUNDATA *pServer : aServers)
            ASSERT_EQ(pServer->GetState(), ST_DISCONNECTED);
        // A worker thread that has set its job done may still be on its way out.
        m_pool.Teardown();
    }

    CWorkerPool m_pool;
};

TEST_F(FaultCycleTest, ConnectAndDisconnectCyclesOfFiveServersGrowNothing)
{
    std::vector<_TUNDATA *> aServers;
    for (int i = 0; i < kServers; ++i)
        aServers.push_back(AddServer(kUser, sshd->Port()));
    // The first cycle makes what stays for good: the workers' allocator arenas,
    // Qt's settings and codec caches.
    Cycle(aServers);
    ASSERT_FALSE(HasFatalFailure());
    const CProcessCounts before = CProcessCounts::Now();

    const int nCycles = CycleCount();
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < nCycles && !HasFatalFailure(); ++n)
        Cycle(aServers);
    ASSERT_FALSE(HasFatalFailure());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const CProcessCounts after = CProcessCounts::Now();

    std::cout << nCycles << " cycles of " << kServers << " servers in " << elapsed.count()
              << " s\n  before: " << before.Text() << "\n  after:  " << after.Text() << "\n";
    RecordProperty("cycles", nCycles);
    RecordProperty("before", before.Text());
    RecordProperty("after", after.Text());
    EXPECT_EQ(after.nFds, before.nFds);
    EXPECT_EQ(after.nThreads, before.nThreads);
    EXPECT_EQ(before.nProcesses, 0);
    EXPECT_EQ(after.nProcesses, 0);
    // The allocator keeps freed memory in its arenas and may take a few more pages
    // in a busier cycle (tens of kB over 100 cycles here); 512 kB over the 500
    // connects of 100 cycles still catches a leak of 1 kB per connect. Under
    // AddressSanitizer the quarantine holds on to freed memory, so the resident
    // size grows anyway; its leak check covers that build instead.
    if (!UnderAddressSanitizer()) {
        EXPECT_LE(after.nRssKb - before.nRssKb, 512) << "resident size grew";
    }
    EXPECT_EQ(TemporaryFiles(), QStringList());
    EXPECT_EQ(RuntimeFiles(), QStringList());
}

} // namespace
