#pragma once

#include "engine/TunDocument.h"
#include "headless/HeadlessOptions.h"
#include "headless/ServerConsole.h"
#include "headless/StateWatcher.h"

#include <map>
#include <memory>

class CLineWriter;
class CSignalWatcher;

// The headless mode over a tunnel document: one console per server that writes
// to standard output, the connect-all of the Internet node (kept connected
// unless --no-reconnect), the state lines as the session host tells each
// change, and on a signal or after --exit-after-connect a disconnect-all before
// the event loop ends. Everything but the jobs runs on the main thread, driven
// by the document's news.
class CHeadlessRunner
{
public:
    // out is standard output.
    CHeadlessRunner(const HeadlessOptions &options, CLineWriter &out);
    // Ends the clients, joins the workers, removes the tree (and with it the
    // sessions) and writes what the consoles still hold.
    ~CHeadlessRunner();
    CHeadlessRunner(const CHeadlessRunner &) = delete;
    CHeadlessRunner &operator=(const CHeadlessRunner &) = delete;

    // Loads the tunnel file of the options; false with the reason.
    bool Load(QString *pstrReason);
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

    CStdOut *CreateConsole(_TUNDATA *pServer);
    // Takes the next step when no job runs any more.
    void OnJobsEnded();
    void BeginShutdown(int nExitCode);

    CLineWriter &m_out;
    const HeadlessOptions m_options;
    // The consoles outlive the sessions that write to them, so they come first.
    std::map<const _TUNDATA *, std::unique_ptr<CServerConsole>> m_consoles;
    CStateWatcher m_watcher;
    CTunDocument m_document;
    std::unique_ptr<CSignalWatcher> m_pSignals;
    Phase m_phase = Phase::Connecting;
    int m_nExitCode = HEADLESS_OK;
};
