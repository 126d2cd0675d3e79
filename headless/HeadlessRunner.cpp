#include "headless/HeadlessRunner.h"

#include "control/ControlInterface.h"
#include "headless/LineWriter.h"
#include "platform/SignalWatcher.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

CHeadlessRunner::CHeadlessRunner(const HeadlessOptions &options, CLineWriter &out)
    : m_out(out), m_options(options), m_watcher(out)
{
    m_document.SetConsoleFactory([this](_TUNDATA *pServer) { return CreateConsole(pServer); });
    CSessionHost &host = m_document.Host();
    // A run that connects once and exits has nothing to bring back.
    host.SetReconnect(m_options.bReconnect && !m_options.bExitAfterConnect);
    host.SetNoticeHandler(
        [this](const QString &strLine) { m_out.WriteLine(QStringLiteral("velmora: ") + strLine); });
    QObject::connect(&host, &CSessionHost::StateChanged, &host,
                     [this](const CStateChange &change) { m_watcher.Tell(change); });
    QObject::connect(&host, &CSessionHost::TextChanged, &host, [this](_TUNDATA *pEntry) {
        pEntry->ClearFlags(TUNF_TEXTSTALE);
        if (const auto found = m_consoles.find(pEntry); found != m_consoles.end())
            found->second->SetName(CTunModel::GetText(pEntry));
    });
    QObject::connect(&host, &CSessionHost::JobsEnded, &host, [this] { OnJobsEnded(); });
}

CHeadlessRunner::~CHeadlessRunner()
{
    // Normally every job has ended by now. Should one still run, the host
    // cancels its session, so that a pending exchange fails at once; each
    // session ends its client and its stderr reader.
    m_document.Close();
    for (const auto &[pServer, pConsole] : m_consoles)
        pConsole->Flush();
}

CStdOut *CHeadlessRunner::CreateConsole(_TUNDATA *pServer)
{
    auto pConsole = std::make_unique<CServerConsole>(m_out, CTunModel::GetText(pServer));
    CStdOut *pOut = pConsole.get();
    m_consoles[pServer] = std::move(pConsole);
    return pOut;
}

bool CHeadlessRunner::Load(QString *pstrReason)
{
    // `velmora status` and the others reach this run; a child of the document,
    // so that it goes with it. Started before the servers take their share of
    // the open files: the bus's own thread could not start without one.
    auto *pControl = new CControlInterface(m_document, &m_document);
    for (const QString &strProblem : pControl->Start())
        m_out.WriteLine(QStringLiteral("velmora: ") + strProblem);
    if (!m_document.Load(m_options.strFile, pstrReason))
        return false;
    if (_TUNDATA *pInternet = m_document.Internet()) {
        for (_TUNDATA *pServer : CTunModel::ServersBelow(pInternet))
            m_watcher.Watch(pServer);
    }
    return true;
}

int CHeadlessRunner::Run()
{
    m_pSignals = std::make_unique<CSignalWatcher>([this] { BeginShutdown(HEADLESS_OK); });
    if (!m_pSignals->IsValid()) {
        std::fputs("velmora: cannot watch for SIGINT and SIGTERM\n", stderr);
        return HEADLESS_USAGE;
    }
    CSessionHost &host = m_document.Host();
    // The Explorer's Connect on the Internet node. An unattended run keeps
    // trying the servers it cannot reach yet, as it does for dropped ones.
    if (!m_document.Internet() || !host.Connect(m_document.Internet(), host.Reconnects())) {
        std::fputs("velmora: cannot start a worker thread\n", stderr);
        BeginShutdown(HEADLESS_USAGE);
    } else {
        host.Start();
        if (!m_options.bExitAfterConnect)
            m_phase = Phase::Running;
    }
    const int nCode = QCoreApplication::exec();
    m_pSignals.reset();
    return nCode;
}

void CHeadlessRunner::OnJobsEnded()
{
    CSessionHost &host = m_document.Host();
    if (host.IsAnyJobRunning())
        return;
    switch (m_phase) {
    case Phase::Connecting:
        m_watcher.PrintAll();
        BeginShutdown(m_watcher.AllConnected() ? HEADLESS_OK : HEADLESS_NOT_CONNECTED);
        break;
    case Phase::Running:
        break;
    case Phase::Draining:
        m_phase = Phase::Disconnecting;
        if (!m_document.DisconnectAll())
            QCoreApplication::exit(m_nExitCode);
        break;
    case Phase::Disconnecting:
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
    CSessionHost &host = m_document.Host();
    // Nothing is tested or connected again from now on.
    host.SetReconnect(false);
    host.KeepAliveTimer().stop();
    // A connect can wait for a login without end (a hung client, an unanswered
    // password question). Cancelling the sessions makes such a wait fail at once
    // and keeps any later launch from starting a client.
    if (host.IsAnyJobRunning())
        host.CancelSessions();
    else
        QTimer::singleShot(0, &host, [this] { OnJobsEnded(); }); // nothing to wait for
}
