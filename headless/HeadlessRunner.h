#pragma once

#include "engine/WorkerPool.h"
#include "headless/HeadlessOptions.h"
#include "headless/ReconnectBackoff.h"
#include "headless/ServerConsole.h"
#include "headless/StateWatcher.h"
#include "model/TunModel.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <vector>

class CLineWriter;
class CSshSession;
class CSignalWatcher;

// The headless mode over a loaded tree: one session per server with the
// configured client paths, the connect-all job of the Internet node, the
// keep-alive every 10 s, the state lines, reconnects, and on a signal or after
// --exit-after-connect a disconnect-all before the event loop ends. Everything
// but the jobs runs on the main thread, driven by its timers.
class CHeadlessRunner
{
public:
    static constexpr int kPollMs = 200;
    static constexpr int kKeepAliveMs = 10000;

    // Takes the tree over from model, which is left empty. out is standard output.
    CHeadlessRunner(CTunModel &model, const HeadlessOptions &options, CLineWriter &out);
    // Ends the clients, joins the workers, removes the tree (and with it the
    // sessions) and writes what the consoles still hold.
    ~CHeadlessRunner();
    CHeadlessRunner(const CHeadlessRunner &) = delete;
    CHeadlessRunner &operator=(const CHeadlessRunner &) = delete;

    // Runs the event loop of the application object until the servers were
    // disconnected; returns the exit code.
    int Run();

private:
    enum class Phase
    {
        Connecting,    // the connect-all job runs
        Running,       // keep-alive, reconnects, until a signal comes
        Draining,      // shutting down: waits for the jobs still running
        Disconnecting, // the disconnect-all job runs
    };

    void CreateSessions();
    void OnTick();
    void OnKeepAlive();
    void BeginShutdown(int nExitCode);
    void RefreshTexts();
    void ReconnectFailed();

    CLineWriter &m_out;
    const HeadlessOptions m_options;
    // The consoles outlive the sessions that write to them, so they come first.
    std::vector<std::unique_ptr<CServerConsole>> m_aConsoles;
    CTunModel m_model;
    _TUNDATA *m_pInternet = nullptr;
    std::vector<_TUNDATA *> m_aServers; // tree order; parallel to m_aConsoles
    std::vector<CSshSession *> m_aSessions;
    std::vector<CReconnectBackoff> m_aBackoff;
    CStateWatcher m_watcher;
    CWorkerPool m_pool;
    CMyWorkerThread *m_pConnectAll = nullptr;
    std::unique_ptr<CSignalWatcher> m_pSignals;
    QTimer m_pollTimer;
    QTimer m_keepAliveTimer;
    QElapsedTimer m_clock;
    Phase m_phase = Phase::Connecting;
    int m_nExitCode = HEADLESS_OK;
};
