// Many drops of one server's connection through the real chain, each mended by
// the session host on its own: nothing a recovery uses may pile up.
#include "FaultSupport.h"
#include "e2e/E2EFixture.h"
#include "e2e/EventLoopWait.h"
#include "e2e/LoopbackService.h"
#include "e2e/ProcessTree.h"
#include "engine/SessionHost.h"
#include "engine/SshSession.h"
#include "wake/ScopedBusAddress.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

#ifndef VELMORA_FAULT_CYCLES_DEFAULT
#define VELMORA_FAULT_CYCLES_DEFAULT 100
#endif

namespace {

const std::string kProbe = "recovered";
// Limits that only keep a broken run from hanging.
constexpr int kRecoverMs = 60000;

// VELMORA_FAULT_CYCLES overrides the count of this build.
int CycleCount()
{
    bool bOk = false;
    const int nCycles = qEnvironmentVariableIntValue("VELMORA_FAULT_CYCLES", &bOk);
    return bOk && nCycles > 0 ? nCycles : VELMORA_FAULT_CYCLES_DEFAULT;
}

class FaultRecoveryCycleTest : public CE2EFixture
{
protected:
    void SetUp() override
    {
        CE2EFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // No system bus: the machine's own sleep and network events stay out.
        m_address.emplace("unix:path=" + FixtureDir() + "/no-system-bus");
        ASSERT_TRUE(m_service.Start());
        m_nListen = FreeLoopbackPort();
        m_pServer = AddServer(kUser, sshd->Port());
        AddTunnel(m_pServer, FWD_LOCAL, m_nListen, m_service.Port());
        m_pHost = std::make_unique<CSessionHost>(model);
        m_pHost->Start();
    }

    void TearDown() override
    {
        if (m_pHost)
            m_pHost->Shutdown();
        CE2EFixture::TearDown();
        m_address.reset();
    }

    bool ByteCrosses()
    {
        return RunEventsUntil([&] { return EchoThrough(m_nListen, kProbe, 2000) == kProbe; },
                              kRecoverMs);
    }

    // The host connects the server as the user does; once done, the waits
    // before the tries start again from the first one.
    bool UserConnects()
    {
        return m_pHost->Connect(m_pServer) && RunEventsUntil(
                                                  [&] {
                                                      return !m_pHost->IsAnyJobRunning() &&
                                                             m_pServer->GetState() == ST_CONNECTED;
                                                  },
                                                  kRecoverMs);
    }

    // One drop and its recovery: the connection's process killed (on odd
    // cycles OpenSSH's ssh, else the sshd processes that serve it), the server
    // seen waiting, then connected again by the host alone, and a byte crosses
    // its forward. The waits double while drops come quicker than a steady
    // minute; the user's connect at the end brings them back to the first one,
    // so that every cycle takes the same path.
    void Cycle(int n)
    {
        const pid_t pidAdapter = static_cast<CSshSession &>(*m_pServer->pSession).ClientPid();
        const std::vector<pid_t> aClientTree = ProcessTree::Descendants(pidAdapter);
        std::vector<pid_t> aVictims;
        if (n % 2 != 0) {
            for (pid_t pid : aClientTree) {
                if (ProcessTree::Comm(pid) == "ssh")
                    aVictims.push_back(pid);
            }
        } else {
            aVictims = sshd->SessionProcesses();
        }
        ASSERT_FALSE(aVictims.empty()) << "cycle " << n;
        for (pid_t pid : aVictims)
            ::kill(pid, SIGKILL);

        bool bWaited = false;
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                const uint32_t nState = m_pServer->GetState();
                bWaited = bWaited || nState == ST_WAITING;
                return bWaited && nState == ST_CONNECTED;
            },
            kRecoverMs))
            << "cycle " << n << ": not connected again\n"
            << qPrintable(ConsoleOf(m_pServer).Text());
        ASSERT_TRUE(ByteCrosses()) << "cycle " << n << ": no traffic after the recovery";
        std::vector<pid_t> aOld = aClientTree;
        aOld.insert(aOld.end(), aVictims.begin(), aVictims.end());
        ASSERT_TRUE(ProcessTree::ReapAll(aOld, 10000)) << "cycle " << n << ": left behind";
        ASSERT_TRUE(UserConnects()) << "cycle " << n;
    }

    // The counts once no job runs (the keep-alive's included) and a worker
    // that has set its job done has gone too: two looks agree.
    CProcessCounts Settled()
    {
        CProcessCounts counts = CProcessCounts::Now();
        RunEventsUntil(
            [&] {
                if (m_pHost->IsAnyJobRunning())
                    return false;
                RunEventsFor(100);
                const CProcessCounts next = CProcessCounts::Now();
                const bool bSame = next.nThreads == counts.nThreads && next.nFds == counts.nFds &&
                                   !m_pHost->IsAnyJobRunning();
                counts = next;
                return bSame;
            },
            10000);
        return counts;
    }

    std::optional<CScopedBusAddress> m_address;
    CLoopbackService m_service;
    uint16_t m_nListen = 0;
    _TUNDATA *m_pServer = nullptr;
    std::unique_ptr<CSessionHost> m_pHost;
};

TEST_F(FaultRecoveryCycleTest, DropAndRecoveryCyclesGrowNothing)
{
    ASSERT_TRUE(UserConnects()) << qPrintable(ConsoleOf(m_pServer).Text());
    ASSERT_TRUE(ByteCrosses());
    // The first cycles make what stays for good: the workers' allocator
    // arenas, Qt's caches, the recovery's own state; one of each victim.
    Cycle(0);
    Cycle(1);
    ASSERT_FALSE(HasFatalFailure());
    const CProcessCounts before = Settled();
    const size_t nWorkersBefore = m_pHost->WorkerCount();
    const qsizetype nTemporaryBefore = TemporaryFiles().size();
    const qsizetype nRuntimeBefore = RuntimeFiles().size();

    const int nCycles = CycleCount();
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < nCycles && !HasFatalFailure(); ++n)
        Cycle(n);
    ASSERT_FALSE(HasFatalFailure());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const CProcessCounts after = Settled();
    const size_t nWorkersAfter = m_pHost->WorkerCount();

    std::cout << nCycles << " drop and recovery cycles in " << elapsed.count()
              << " s\n  before: " << before.Text() << "\n  after:  " << after.Text() << "\n";
    RecordProperty("cycles", nCycles);
    RecordProperty("before", before.Text());
    RecordProperty("after", after.Text());
    EXPECT_EQ(after.nFds, before.nFds);
    // The host's workers keep their threads, and a cycle whose jobs overlap
    // may add one; one server's jobs never need more than the host's limit of
    // queued jobs side by side. Every other thread must be the same.
    EXPECT_EQ(after.nThreads - int(nWorkersAfter), before.nThreads - int(nWorkersBefore));
    EXPECT_LE(nWorkersAfter, size_t(CSessionHost::kMaxParallelJobs) + 1);
    // Connected: the adapter and its ssh, each time new ones.
    EXPECT_EQ(before.nProcesses, 2) << before.strProcesses;
    EXPECT_EQ(after.nProcesses, 2) << after.strProcesses;
    // The same tolerance as the connect and disconnect cycles (see CycleTest);
    // the console's captured text grows by a few hundred bytes a cycle.
    if (!UnderAddressSanitizer()) {
        EXPECT_LE(after.nRssKb - before.nRssKb, 512) << "resident size grew";
    }
    // The running client keeps its folders; a killed one's go with the next.
    EXPECT_EQ(TemporaryFiles().size(), nTemporaryBefore) << qPrintable(TemporaryFiles().join(' '));
    EXPECT_EQ(RuntimeFiles().size(), nRuntimeBefore) << qPrintable(RuntimeFiles().join(' '));
    ASSERT_TRUE(m_pHost->Disconnect(m_pServer));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !m_pHost->IsAnyJobRunning() && m_pServer->GetState() == ST_DISCONNECTED; },
        kRecoverMs));
    EXPECT_EQ(TemporaryFiles(), QStringList());
    EXPECT_EQ(RuntimeFiles(), QStringList());
}

} // namespace
