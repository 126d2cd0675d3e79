#pragma once

#include "engine/SessionHost.h"
#include "headless/HeadlessOptions.h"
#include "headless/ServerConsole.h"
#include "headless/StateWatcher.h"
#include "model/TunModel.h"

#include <QTimer>

#include <memory>
#include <vector>

class CLineWriter;
class CSignalWatcher;

// The headless mode over a loaded tree: the session host with one session per
// server, the connect-all of the Internet node (kept connected unless
// --no-reconnect), the state lines, and on a signal or after
// --exit-after-connect a disconnect-all before the event loop ends. Everything
// but the jobs runs on the main thread, driven by its timers.
class CHeadlessRunner
{
public:
    static constexpr int kPollMs = 200;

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
        Connecting,    // the connect-all job runs (--exit-after-connect)
        Running,       // keep-alive, reconnects, until a signal comes
        Draining,      // shutting down: waits for the jobs still running
        Disconnecting, // the disconnect-all job runs
    };

    void CreateSessions();
    void OnTick();
    void BeginShutdown(int nExitCode);
    void RefreshTexts();

    CLineWriter &m_out;
    const HeadlessOptions m_options;
    // The consoles outlive the sessions that write to them, so they come first.
    std::vector<std::unique_ptr<CServerConsole>> m_aConsoles;
    CTunModel m_model;
    _TUNDATA *m_pInternet = nullptr;
    std::vector<_TUNDATA *> m_aServers; // tree order; parallel to m_aConsoles
    CStateWatcher m_watcher;
    // After the model, which it works on, so that it goes first.
    CSessionHost m_host{m_model};
    std::unique_ptr<CSignalWatcher> m_pSignals;
    QTimer m_pollTimer;
    Phase m_phase = Phase::Connecting;
    int m_nExitCode = HEADLESS_OK;
};
