// How long a dropped server is gone for its user: the session host over the
// real chain (velmora-ssh, OpenSSH's ssh, a loopback sshd with key logins),
// from the moment the connection breaks until a byte crosses its local forward
// to an echo service again. Two breaks: the sshd processes that serve the
// connection killed (the host notices the ended client and connects again),
// and a link frozen in silence followed by logind's resume signal on a private
// system bus (the host probes with its short limit, then connects again).
// Goals on loopback: under 2 s after a drop, under 5 s after a resume. Each run
// has a fresh host and server, so each measures a first drop. Both skip when
// sshd (or, for the resume, dbus-daemon) cannot run here.
#include "BenchChainHome.h"
#include "BenchGui.h"
#include "engine/SessionHost.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "model/TunModel.h"
#include "tests/e2e/EventLoopWait.h"
#include "tests/e2e/LoopbackService.h"
#include "tests/e2e/LoopbackSshd.h"
#include "tests/e2e/ProcessTree.h"
#include "tests/e2e/SshKeys.h"
#include "tests/support/PrivateSystemBus.h"
#include "tests/support/SystemServicesStandIn.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <memory>

namespace {

const std::string kProbe = "recovered";
// Only keeps a broken run from hanging.
constexpr int kLimitMs = 60000;
// Long enough for the host to have heard of a change and acted on it.
constexpr int kSettleMs = 600;

// One loopback sshd, an echo service, a client key given to ssh by a wrapper,
// private folders, and a private system bus with logind played here; made on
// first use and kept for every run.
class CRecoveryBenchSetup
{
public:
    CRecoveryBenchSetup()
    {
        m_strWhy = CLoopbackSshd::Unavailable();
        if (!m_strWhy.empty())
            return;
        if (!BenchApplication() && !QCoreApplication::instance()) {
            m_strWhy = "no application object for the host's timers";
            return;
        }
        const QString strRoot = m_dir.path();
        m_strWhy = PrepareChainHome(strRoot);
        if (!m_strWhy.empty())
            return;
        const std::string strKey = (strRoot + "/key").toStdString();
        const std::string strWrapper = (strRoot + "/ssh").toStdString();
        if (!SshKeys::Generate(strKey) ||
            !SshKeys::WriteWrapper(strWrapper, {"-i", strKey, "-oIdentitiesOnly=yes"})) {
            m_strWhy = "cannot make the client key or the ssh wrapper";
            return;
        }
        setenv("VELMORA_OPENSSH", strWrapper.c_str(), 1);
        m_pSshd = std::make_unique<CLoopbackSshd>((strRoot + "/sshd").toStdString());
        if (!m_pSshd->Start({}, &m_strWhy) ||
            !m_pSshd->Authorize(CLoopbackSshd::RunningUser(), strKey + ".pub")) {
            m_pSshd.reset();
            if (m_strWhy.empty())
                m_strWhy = "cannot authorize the client key";
            return;
        }
        if (!m_service.Start())
            m_strWhy = "cannot start the echo service";
        StartBus();
    }

    ~CRecoveryBenchSetup()
    {
        m_pStandIn.reset();
        m_bus.Stop();
    }
    CRecoveryBenchSetup(const CRecoveryBenchSetup &) = delete;
    CRecoveryBenchSetup &operator=(const CRecoveryBenchSetup &) = delete;

    const std::string &Why() const { return m_strWhy; }
    const std::string &BusWhy() const { return m_strBusWhy; }
    CLoopbackSshd &Sshd() { return *m_pSshd; }
    uint16_t ServicePort() const { return m_service.Port(); }
    CSystemServicesStandIn &StandIn() { return *m_pStandIn; }
    // Where the host listens for the system's events: the private bus, or a
    // path that leads nowhere, so that the machine's own events stay out.
    std::string BusAddress() const
    {
        return m_pStandIn ? m_bus.Address()
                          : "unix:path=" + m_dir.path().toStdString() + "/no-system-bus";
    }

private:
    void StartBus()
    {
        m_strBusWhy = CPrivateSystemBus::Unavailable();
        if (!m_strBusWhy.empty() || !m_bus.Start(&m_strBusWhy))
            return;
        auto pStandIn = std::make_unique<CSystemServicesStandIn>();
        if (pStandIn->Connect(m_bus.Address(), &m_strBusWhy) && pStandIn->OwnNames(&m_strBusWhy))
            m_pStandIn = std::move(pStandIn);
        else
            m_bus.Stop();
    }

    QTemporaryDir m_dir; // first: it goes last
    std::string m_strWhy;
    std::string m_strBusWhy;
    std::unique_ptr<CLoopbackSshd> m_pSshd;
    CLoopbackService m_service;
    CPrivateSystemBus m_bus;
    std::unique_ptr<CSystemServicesStandIn> m_pStandIn;
};

CRecoveryBenchSetup &Setup()
{
    static CRecoveryBenchSetup setup;
    return setup;
}

// A byte goes through the forward to the echo service and back.
bool ByteCrosses(uint16_t nPort)
{
    return RunEventsUntil([&] { return EchoThrough(nPort, kProbe, 1000) == kProbe; }, kLimitMs);
}

// One server with a local forward to the echo service, connected by a host of
// its own; everything goes at the end of the run.
class CHostedServer
{
public:
    CHostedServer()
    {
        m_pInternet = m_model.Add({TUN_INTERNET, {}, "Internet", 0, 0, FWD_LOCAL, 1}, nullptr);
        m_pServer = m_model.Add({TUN_SERVER, QString::fromStdString(CLoopbackSshd::RunningUser()),
                                 "127.0.0.1", Setup().Sshd().Port(), 0, FWD_LOCAL, 1},
                                m_pInternet);
        m_nListen = FreeLoopbackPort();
        m_model.Add({TUN_TUNNEL, {}, "127.0.0.1", Setup().ServicePort(), m_nListen, FWD_LOCAL, 1},
                    m_pServer);
        m_host.CreateSession(m_pServer, nullptr);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", Setup().BusAddress().c_str(), 1);
        m_host.Start();
        // Only the break itself may send the host looking.
        m_host.KeepAliveTimer().stop();
    }

    ~CHostedServer()
    {
        m_host.Shutdown();
        DoDisconnect(nullptr, m_pInternet);
        for (pid_t pid : m_aFrozen)
            ::kill(pid, SIGKILL);
        ProcessTree::ReapAll(m_aFrozen, 10000);
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    CHostedServer(const CHostedServer &) = delete;
    CHostedServer &operator=(const CHostedServer &) = delete;

    // Connected, and seen connected by the host (only then it comes back).
    bool Connect()
    {
        if (!m_host.Connect(m_pServer) ||
            !RunEventsUntil([&] { return m_pServer->GetState() == ST_CONNECTED; }, kLimitMs))
            return false;
        RunEventsFor(kSettleMs);
        return m_pServer->GetState() == ST_CONNECTED;
    }

    // Seen down, connected again, and a byte crosses the forward. The echo
    // waits only once the server is back: a probe through the old client's
    // listener would block the host's thread while the link is frozen.
    bool ComesBack()
    {
        bool bDown = false;
        return RunEventsUntil(
                   [&] {
                       const uint32_t nState = m_pServer->GetState();
                       bDown = bDown || nState != ST_CONNECTED;
                       return bDown && nState == ST_CONNECTED;
                   },
                   kLimitMs) &&
               ByteCrosses(m_nListen);
    }

    void Freeze()
    {
        m_aFrozen = Setup().Sshd().SessionProcesses();
        Setup().Sshd().FreezeSessions();
    }

    uint16_t ListenPort() const { return m_nListen; }

private:
    CTunModel m_model; // first: it goes after the host
    CSessionHost m_host{m_model};
    _TUNDATA *m_pInternet = nullptr;
    _TUNDATA *m_pServer = nullptr;
    uint16_t m_nListen = 0;
    std::vector<pid_t> m_aFrozen;
};

void BM_Recovery_AfterDrop(benchmark::State &state)
{
    if (!Setup().Why().empty()) {
        state.SkipWithError(("sshd cannot run here: " + Setup().Why()).c_str());
        return;
    }
    for (auto _ : state) {
        CHostedServer server;
        if (!server.Connect() || !ByteCrosses(server.ListenPort())) {
            state.SkipWithError("the server did not connect");
            break;
        }
        const std::vector<pid_t> aSessions = Setup().Sshd().SessionProcesses();
        QElapsedTimer clock;
        clock.start();
        for (pid_t pid : aSessions)
            ::kill(pid, SIGKILL);
        const bool bBack = server.ComesBack();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        ProcessTree::ReapAll(aSessions, 10000);
        if (!bBack) {
            state.SkipWithError("no traffic after the drop");
            break;
        }
    }
}
BENCHMARK(BM_Recovery_AfterDrop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Recovery_AfterResume(benchmark::State &state)
{
    if (!Setup().Why().empty()) {
        state.SkipWithError(("sshd cannot run here: " + Setup().Why()).c_str());
        return;
    }
    if (!Setup().BusWhy().empty()) {
        state.SkipWithError(("no private system bus: " + Setup().BusWhy()).c_str());
        return;
    }
    for (auto _ : state) {
        CHostedServer server;
        // No traffic before the freeze: the echo service serves one connection
        // at a time, and one held by a frozen sshd would block it.
        if (!server.Connect()) {
            state.SkipWithError("the server did not connect");
            break;
        }
        server.Freeze();
        QElapsedTimer clock;
        clock.start();
        std::string strWhy;
        if (!Setup().StandIn().SendPrepareForSleep(false, &strWhy)) {
            state.SkipWithError(("cannot send the resume signal: " + strWhy).c_str());
            break;
        }
        const bool bBack = server.ComesBack();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!bBack) {
            state.SkipWithError("no traffic after the resume");
            break;
        }
    }
}
BENCHMARK(BM_Recovery_AfterResume)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
