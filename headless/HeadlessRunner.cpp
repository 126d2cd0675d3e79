#include "headless/HeadlessRunner.h"

#include "headless/LineWriter.h"
#include "headless/SignalWatcher.h"

#include <QCoreApplication>

#include <cstdio>

CHeadlessRunner::CHeadlessRunner(CTunModel &model, const HeadlessOptions &options, CLineWriter &out)
    : m_out(out), m_options(options), m_watcher(out)
{
    m_model.Adopt(model);
    m_pInternet = m_model.m_pRoot->aChildren.front();
    m_aServers = CTunModel::ServersBelow(m_pInternet);
    CreateSessions();
    for (_TUNDATA *pServer : m_aServers)
        m_watcher.Watch(pServer);
    // A run that connects once and exits has nothing to bring back.
    m_host.SetReconnect(m_options.bReconnect && !m_options.bExitAfterConnect);
    m_host.SetNoticeHandler(
        [this](const QString &strLine) { m_out.WriteLine(QStringLiteral("velmora: ") + strLine); });
}

CHeadlessRunner::~CHeadlessRunner()
{
    // Normally every job has ended by now. Should one still run, the host
    // cancels its session, so that a pending exchange fails at once.
    m_host.Shutdown();
    m_model.Remove(nullptr); // each session ends its client and its stderr reader
    for (const auto &pConsole : m_aConsoles)
        pConsole->Flush();
}

void CHeadlessRunner::CreateSessions()
{
    // As the Explorer does for every server of a loaded file: the paths are read
    // once, when the session is made.
    for (_TUNDATA *pServer : m_aServers) {
        m_aConsoles.push_back(std::make_unique<CServerConsole>(m_out, CTunModel::GetText(pServer)));
        m_host.CreateSession(pServer, m_aConsoles.back().get());
    }
}

int CHeadlessRunner::Run()
{
    m_pSignals = std::make_unique<CSignalWatcher>([this] { BeginShutdown(HEADLESS_OK); });
    if (!m_pSignals->IsValid()) {
        std::fputs("velmora: cannot watch for SIGINT and SIGTERM\n", stderr);
        return HEADLESS_USAGE;
    }
    // The runner is no QObject: its members that send the signals end the
    // connections, and they go with the runner.
    QObject::connect(&m_pollTimer, &QTimer::timeout, &m_pollTimer, [this] { OnTick(); });
    QObject::connect(&m_host, &CSessionHost::AboutToLook, &m_host, [this] {
        RefreshTexts();
        m_watcher.Poll();
    });

    // The Explorer's Connect on the Internet node. An unattended run keeps
    // trying the servers it cannot reach yet, as it does for dropped ones.
    if (!m_host.Connect(m_pInternet, m_host.Reconnects())) {
        std::fputs("velmora: cannot start a worker thread\n", stderr);
        BeginShutdown(HEADLESS_USAGE);
    } else {
        m_host.Start();
    }
    m_pollTimer.start(kPollMs);
    const int nCode = QCoreApplication::exec();
    m_pollTimer.stop();
    m_pSignals.reset();
    return nCode;
}

void CHeadlessRunner::OnTick()
{
    // Whether the jobs have ended is taken before the states are read: what a
    // job wrote is then certain to be seen.
    const bool bJobsEnded = !m_host.IsAnyJobRunning();
    RefreshTexts();
    m_watcher.Poll();

    switch (m_phase) {
    case Phase::Connecting:
        if (!m_options.bExitAfterConnect) {
            m_phase = Phase::Running;
            break;
        }
        if (!bJobsEnded)
            break;
        m_watcher.PrintAll();
        BeginShutdown(m_watcher.AllConnected() ? HEADLESS_OK : HEADLESS_NOT_CONNECTED);
        break;
    case Phase::Running:
        break;
    case Phase::Draining:
        if (!bJobsEnded)
            break;
        m_phase = Phase::Disconnecting;
        if (!m_host.Disconnect(m_pInternet))
            QCoreApplication::exit(m_nExitCode);
        break;
    case Phase::Disconnecting:
        if (bJobsEnded)
            QCoreApplication::exit(m_nExitCode);
        break;
    }
}

void CHeadlessRunner::BeginShutdown(int nExitCode)
{
    if (m_phase == Phase::Draining || m_phase == Phase::Disconnecting)
        return; // a second signal while the servers are being disconnected
    m_nExitCode = nExitCode;
    m_phase = Phase::Draining;
    // Nothing is tested or connected again from now on.
    m_host.SetReconnect(false);
    m_host.KeepAliveTimer().stop();
    // A connect can wait for a login without end (a hung client, an unanswered
    // password question). Cancelling the sessions makes such a wait fail at once
    // and keeps any later launch from starting a client.
    if (m_host.IsAnyJobRunning())
        m_host.CancelSessions();
}

void CHeadlessRunner::RefreshTexts()
{
    for (size_t i = 0; i < m_aServers.size(); ++i) {
        _TUNDATA *pServer = m_aServers[i];
        if (pServer->GetState(TUNF_TEXTSTALE)) {
            pServer->ClearFlags(TUNF_TEXTSTALE);
            m_aConsoles[i]->SetName(CTunModel::GetText(pServer));
        }
    }
}
