#include "headless/HeadlessRunner.h"

#include "engine/ClientPaths.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "headless/LineWriter.h"
#include "headless/SignalWatcher.h"

#include <QCoreApplication>

#include <cstdio>

CHeadlessRunner::CHeadlessRunner(CTunModel &model, const HeadlessOptions &options, CLineWriter &out)
    : m_out(out), m_options(options), m_watcher(out)
{
    m_model.Adopt(model);
    m_pInternet = m_model.m_pRoot->aChildren.front();
    m_aServers = CStateWatcher::ServersInTreeOrder(m_pInternet);
    m_aBackoff.resize(m_aServers.size());
    CreateSessions();
    for (_TUNDATA *pServer : m_aServers)
        m_watcher.Watch(pServer);
}

CHeadlessRunner::~CHeadlessRunner()
{
    // Normally every job has ended by now. Should one still run, cancelling its
    // session makes a pending exchange fail at once, so that the join below ends.
    for (CSshSession *pSession : m_aSessions)
        pSession->Cancel();
    m_pool.Teardown();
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
        auto pSession = std::make_unique<CSshSession>(
            ClientPaths::SshPath(), ClientPaths::MurmelPath(), m_aConsoles.back().get());
        m_aSessions.push_back(pSession.get());
        pServer->pSession = std::move(pSession);
    }
}

int CHeadlessRunner::Run()
{
    m_pSignals = std::make_unique<CSignalWatcher>([this] { BeginShutdown(HEADLESS_OK); });
    if (!m_pSignals->IsValid()) {
        std::fputs("velmora: cannot watch for SIGINT and SIGTERM\n", stderr);
        return HEADLESS_USAGE;
    }
    m_clock.start();
    QObject::connect(&m_pollTimer, &QTimer::timeout, [this] { OnTick(); });
    QObject::connect(&m_keepAliveTimer, &QTimer::timeout, [this] { OnKeepAlive(); });

    // The Explorer's Connect on the Internet node: busy first, then the job.
    m_pConnectAll = m_pool.FindFreeWorker();
    m_pInternet->SetState(ST_BUSY);
    if (!m_pConnectAll->Start(DoConnect, m_pInternet)) {
        std::fputs("velmora: cannot start a worker thread\n", stderr);
        m_pInternet->SetState(ST_IDLE);
        BeginShutdown(HEADLESS_USAGE);
    } else {
        m_keepAliveTimer.start(kKeepAliveMs);
    }
    m_pollTimer.start(kPollMs);
    const int nCode = QCoreApplication::exec();
    m_pollTimer.stop();
    m_keepAliveTimer.stop();
    m_pSignals.reset();
    return nCode;
}

void CHeadlessRunner::OnTick()
{
    // Whether a job has ended is taken before the states are read: what the job
    // wrote is then certain to be seen.
    const bool bJobsEnded = !m_pool.IsAnyJobRunning();
    const bool bConnectAllEnded = m_pConnectAll->IsFinished();
    RefreshTexts();
    m_watcher.Poll();

    switch (m_phase) {
    case Phase::Connecting:
        if (!bConnectAllEnded)
            break;
        if (m_options.bExitAfterConnect) {
            m_watcher.PrintAll();
            BeginShutdown(m_watcher.AllConnected() ? HEADLESS_OK : HEADLESS_NOT_CONNECTED);
            break;
        }
        m_phase = Phase::Running;
        [[fallthrough]];
    case Phase::Running:
        if (m_options.bReconnect)
            ReconnectFailed();
        break;
    case Phase::Draining:
        if (!bJobsEnded)
            break;
        m_phase = Phase::Disconnecting;
        if (!m_pool.StartJob(DoDisconnect, m_pInternet, false))
            QCoreApplication::exit(m_nExitCode);
        break;
    case Phase::Disconnecting:
        if (bJobsEnded)
            QCoreApplication::exit(m_nExitCode);
        break;
    }
}

void CHeadlessRunner::OnKeepAlive()
{
    m_pool.OnKeepAliveTimer(m_pInternet, DoTest);
}

void CHeadlessRunner::BeginShutdown(int nExitCode)
{
    if (m_phase == Phase::Draining || m_phase == Phase::Disconnecting)
        return; // a second signal while the servers are being disconnected
    m_nExitCode = nExitCode;
    m_phase = Phase::Draining;
    m_keepAliveTimer.stop();
    // A connect can wait for a login without end (a hung client, an unanswered
    // password question). Cancelling the sessions makes such a wait fail at once
    // and keeps any later launch from starting a client.
    if (m_pool.IsAnyJobRunning()) {
        for (CSshSession *pSession : m_aSessions)
            pSession->Cancel();
    }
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

void CHeadlessRunner::ReconnectFailed()
{
    const int64_t nNowMs = m_clock.elapsed();
    for (size_t i = 0; i < m_aServers.size(); ++i) {
        _TUNDATA *pServer = m_aServers[i];
        // A chained server's forward exists only while its parent is connected; a
        // parent's connect connects its chained servers as well.
        const bool bOnItsOwn =
            pServer->nType == TUN_SERVER || pServer->pParent->GetState() == ST_CONNECTED;
        const uint32_t nState = bOnItsOwn ? pServer->GetState() : ST_IDLE;
        if (m_aBackoff[i].IsDue(nState, nNowMs))
            m_pool.StartJob(DoConnect, pServer, true);
    }
}
