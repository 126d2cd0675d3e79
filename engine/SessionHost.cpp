#include "engine/SessionHost.h"

#include "engine/ClientPaths.h"
#include "engine/SshSession.h"
#include "engine/SystemEvents.h"
#include "model/SessionInterfaces.h"
#include "model/TunModel.h"

#include <algorithm>
#include <limits>
#include <poll.h>
#include <utility>

namespace {

CSshSession *SessionOf(const _TUNDATA *pEntry)
{
    return dynamic_cast<CSshSession *>(pEntry->pSession.get());
}

// A job works on the server or on a server above it (a connect of its parent
// connects it too): its state is the job's business until the job ends. The
// Internet node's jobs (connect-all, disconnect-all) do not count: they may
// have passed the server long ago, and one of them can last as long as a
// password dialog stays open.
bool IsUnderJob(const _TUNDATA *pEntry)
{
    for (; pEntry && pEntry->nType != TUN_INTERNET; pEntry = pEntry->pParent) {
        if (pEntry->nJobs.load() > 0)
            return true;
    }
    return false;
}

// A chained server's link runs through its parent's client. The parent is
// down when its state says so, and also when its client has ended while the
// host has not yet heard (both clients end together, and either end may be
// seen first).
bool IsParentDown(const _TUNDATA *pChained)
{
    const _TUNDATA *pParent = pChained->pParent;
    if (pParent->GetState() != ST_CONNECTED)
        return true;
    const CSshSession *pSession = SessionOf(pParent);
    if (!pSession || !pSession->Recovery().fdClientEnd.IsValid())
        return false;
    pollfd ended{pSession->Recovery().fdClientEnd.Get(), POLLIN, 0};
    return ::poll(&ended, 1, 0) > 0;
}

// The entry, when it is a server, and every server below it.
std::vector<_TUNDATA *> ThisAndServersBelow(_TUNDATA *pEntry)
{
    std::vector<_TUNDATA *> aServers = CTunModel::ServersBelow(pEntry);
    if (CTunModel::IsServer(pEntry))
        aServers.insert(aServers.begin(), pEntry);
    return aServers;
}

void Say(CSshSession *pSession, const QString &strLine)
{
    pSession->Print(strLine + QStringLiteral("\r\n"));
}

QString Seconds(int64_t nMs)
{
    return QString::number(static_cast<double>(nMs) / 1000.0, 'f', 1);
}

} // namespace

// Hears the model's records from whatever thread changes them, and hands the
// news to the host's thread, in the order it came.
class CSessionHost::CSink : public CStateSink
{
public:
    explicit CSink(CSessionHost &host) : m_host(host) {}

    void StateChanged(_TUNDATA *pEntry, uint32_t nOld, uint32_t nNew,
                      const QString &strWhy) override
    {
        QMetaObject::invokeMethod(
            &m_host,
            [pHost = &m_host, pEntry, nId = pEntry->nId, nOld, nNew, strWhy] {
                pHost->OnStateChanged(pEntry, nId, nOld, nNew, strWhy);
            },
            Qt::QueuedConnection);
    }

    void TextChanged(_TUNDATA *pEntry) override
    {
        QMetaObject::invokeMethod(
            &m_host,
            [pHost = &m_host, pEntry, nId = pEntry->nId] { pHost->OnTextChanged(pEntry, nId); },
            Qt::QueuedConnection);
    }

private:
    CSessionHost &m_host;
};

CSessionHost::CSessionHost(CTunModel &model, QObject *pParent)
    : QObject(pParent), m_model(model), m_pSink(std::make_unique<CSink>(*this))
{
    // Children, so that whoever looks at the window's objects finds them; the
    // names tell them apart.
    m_keepAliveTimer.setParent(this);
    m_retryTimer.setParent(this);
    m_keepAliveTimer.setObjectName(QStringLiteral("KeepAliveTimer"));
    m_retryTimer.setObjectName(QStringLiteral("ReconnectTimer"));
    m_keepAliveTimer.setInterval(kKeepAliveMs);
    m_retryTimer.setSingleShot(true);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &CSessionHost::OnKeepAliveTimer);
    connect(&m_retryTimer, &QTimer::timeout, this, &CSessionHost::OnRetryTimer);
    m_clock.start();
    m_model.SetStateSink(m_pSink.get());
}

CSessionHost::~CSessionHost()
{
    Shutdown();
}

void CSessionHost::SetReconnect(bool bReconnect)
{
    m_bReconnect = bReconnect;
    if (!bReconnect) {
        // Whoever waits now waits for nothing: it shows failed.
        for (_TUNDATA *pServer : Servers()) {
            if (pServer->GetState() == ST_WAITING)
                Look(pServer);
        }
    }
}

void CSessionHost::CreateSession(_TUNDATA *pServer, CStdOut *pConsole)
{
    pServer->pSession =
        std::make_unique<CSshSession>(ClientPaths::SshPath(), ClientPaths::MurmelPath(), pConsole);
    HearQuestions(pServer);
}

void CSessionHost::HearQuestions(_TUNDATA *pServer)
{
    CSshSession *pSession = SessionOf(pServer);
    if (!pSession || std::exchange(pSession->Recovery().bTellsQuestions, true))
        return;
    pSession->SetLoginWaitsHandler([this, pServer, nId = pServer->nId] {
        QMetaObject::invokeMethod(
            this, [this, pServer, nId] { OnLoginWaits(pServer, nId); }, Qt::QueuedConnection);
    });
}

void CSessionHost::Start()
{
    if (m_bShutDown)
        return;
    m_keepAliveTimer.start();
    m_pEvents = std::make_unique<CSystemEvents>();
    QString strReason;
    if (m_pEvents->Start(&strReason)) {
        connect(m_pEvents.get(), &CSystemEvents::WokeUp, this, &CSessionHost::ProbeNow);
    } else {
        m_pEvents.reset();
        Notice(QStringLiteral("Resume and network events are not available (%1); dropped "
                              "servers are still found by the keep-alive")
                   .arg(strReason));
    }
}

std::vector<_TUNDATA *> CSessionHost::Servers() const
{
    _TUNDATA *pInternet = m_model.Internet();
    return pInternet ? CTunModel::ServersBelow(pInternet) : std::vector<_TUNDATA *>();
}

std::function<void()> CSessionHost::JobEndedHandler(_TUNDATA *pEntry, bool bQueued)
{
    return [this, pEntry, nId = pEntry->nId, bQueued] {
        QMetaObject::invokeMethod(
            this,
            [this, pEntry, nId, bQueued] {
                if (bQueued)
                    --m_nQueuedRunning;
                --m_nUnhandledEnds;
                OnJobEnded(pEntry, nId);
            },
            Qt::QueuedConnection);
    };
}

bool CSessionHost::StartJob(PFNJOB pfnJob, _TUNDATA *pEntry, bool bSetBusy, bool bQueued)
{
    const uint32_t nBefore = pEntry->GetState();
    if (m_pool.StartJob(pfnJob, pEntry, bSetBusy, JobEndedHandler(pEntry, bQueued))) {
        ++m_nUnhandledEnds;
        return true;
    }
    // A job that could not be started must not leave the entry busy for ever.
    pEntry->SetState(nBefore);
    return false;
}

void CSessionHost::Enqueue(PFNJOB pfnJob, _TUNDATA *pEntry, bool bSetBusy)
{
    if (bSetBusy)
        pEntry->SetState(ST_BUSY);
    m_queue.push_back({pfnJob, pEntry, pEntry->nId, bSetBusy});
    StartQueued();
}

void CSessionHost::StartQueued()
{
    while (!m_bShutDown && m_nQueuedRunning < kMaxParallelJobs && !m_queue.empty()) {
        const CQueuedJob job = m_queue.front();
        m_queue.pop_front();
        if (!m_model.Contains(job.pEntry, job.nId))
            continue; // removed while it waited
        const CSshSession *pSession = SessionOf(job.pEntry);
        // A connect that waited while the user took the server down is dropped.
        if (job.pfnJob == m_jobs.pfnConnect && pSession && pSession->Recovery().bStoppedByUser) {
            if (job.pEntry->GetState() == ST_BUSY)
                job.pEntry->SetState(ST_DISCONNECTED);
            continue;
        }
        ++m_nQueuedRunning;
        if (!StartJob(job.pfnJob, job.pEntry, false, true))
            --m_nQueuedRunning;
    }
}

void CSessionHost::ConnectEach(_TUNDATA *pInternet)
{
    // Side by side, so that a slow or unreachable server holds no other back.
    m_bInternetBusy = true;
    pInternet->SetState(ST_BUSY);
    for (_TUNDATA *pServer : CTunModel::Children(pInternet)) {
        if (CTunModel::IsServer(pServer) && pServer->GetState() != ST_CONNECTED)
            Enqueue(m_jobs.pfnConnect, pServer, true);
    }
    OnJobEnded(pInternet, pInternet->nId); // nothing to connect: done at once
}

void CSessionHost::DisconnectEach(_TUNDATA *pInternet)
{
    m_bInternetBusy = true;
    pInternet->SetState(ST_BUSY);
    for (_TUNDATA *pServer : CTunModel::Children(pInternet)) {
        if (CTunModel::IsServer(pServer))
            Enqueue(m_jobs.pfnDisconnect, pServer, true);
    }
    OnJobEnded(pInternet, pInternet->nId);
}

bool CSessionHost::Connect(_TUNDATA *pEntry, bool bKeepTrying)
{
    if (m_bShutDown || !pEntry)
        return false;
    for (_TUNDATA *pServer : ThisAndServersBelow(pEntry)) {
        // A session made elsewhere tells its questions from its first connect on.
        HearQuestions(pServer);
        if (CSshSession *pSession = SessionOf(pServer)) {
            CServerRecovery &recovery = pSession->Recovery();
            recovery.backoff.Reset();
            recovery.nRetryAtMs = -1;
            recovery.nTries = 0;
            recovery.bStoppedByUser = false;
            recovery.bArmed = recovery.bArmed || bKeepTrying;
            pSession->SetFollowsParent(true); // the user asks for the whole subtree
        }
    }
    if (pEntry->nType == TUN_INTERNET) {
        ConnectEach(pEntry);
        return true;
    }
    return StartJob(m_jobs.pfnConnect, pEntry, true);
}

void CSessionHost::ChooseWhoFollows(_TUNDATA *pServer)
{
    // A reconnect must not undo the user's choices: a chained server comes back
    // with its parent only when it was kept connected before the drop, and was
    // neither disconnected by the user nor refused (its saved password would be
    // tried again at every return of the parent: account lock-outs).
    for (_TUNDATA *pChained : CTunModel::ServersBelow(pServer)) {
        CSshSession *pSession = SessionOf(pChained);
        if (!pSession)
            continue;
        const CServerRecovery &recovery = pSession->Recovery();
        pSession->SetFollowsParent(recovery.bArmed && !recovery.bStoppedByUser &&
                                   !pSession->IsLoginRefused() && !pSession->IsLoginCancelled());
    }
}

bool CSessionHost::Disconnect(_TUNDATA *pEntry)
{
    if (m_bShutDown || !pEntry)
        return false;
    for (_TUNDATA *pServer : ThisAndServersBelow(pEntry)) {
        CSshSession *pSession = SessionOf(pServer);
        if (!pSession)
            continue;
        CServerRecovery &recovery = pSession->Recovery();
        const uint32_t nState = pServer->GetState();
        // Armed, or connected so lately that the host has not armed it yet.
        const bool bWouldComeBack = recovery.bArmed || pSession->WasLoginProven();
        if (bWouldComeBack && (nState == ST_CONNECTED || nState == ST_WAITING))
            Say(pSession,
                QStringLiteral("Disconnected by the user: not connected again by itself"));
        recovery.bArmed = false;
        recovery.bStoppedByUser = true;
        recovery.nRetryAtMs = -1;
    }
    if (pEntry->nType == TUN_INTERNET) {
        DisconnectEach(pEntry);
        return true;
    }
    return StartJob(m_jobs.pfnDisconnect, pEntry, false);
}

void CSessionHost::KeepAlive()
{
    _TUNDATA *pInternet = m_model.Internet();
    if (!pInternet || m_bShutDown)
        return;
    // Each connected server answers on its own: one that does not answer holds
    // no other's test back. A server whose last test still runs, or that any
    // other job holds, skips this round. Chained servers are tested by their
    // parents' jobs, after their parents.
    for (_TUNDATA *pServer : CTunModel::Children(pInternet)) {
        if (CTunModel::IsServer(pServer) && pServer->GetState() == ST_CONNECTED &&
            !IsUnderJob(pServer) &&
            std::none_of(m_queue.begin(), m_queue.end(),
                         [&](const CQueuedJob &job) { return job.pEntry == pServer; }))
            Enqueue(m_jobs.pfnTest, pServer, false);
    }
}

void CSessionHost::OnKeepAliveTimer()
{
    if (m_bShutDown)
        return;
    // The boot clock ran ahead of the monotonic clock: the machine slept.
    if (m_sleep.Poll()) {
        ProbeNow(QStringLiteral("the system woke from sleep"));
        return;
    }
    KeepAlive();
}

void CSessionHost::ProbeNow(const QString &strWhy)
{
    if (m_bShutDown)
        return;
    const int64_t nNowMs = m_clock.elapsed();
    for (_TUNDATA *pServer : Servers()) {
        CSshSession *pSession = SessionOf(pServer);
        if (!pSession)
            continue;
        const uint32_t nState = pServer->GetState();
        if (nState == ST_CONNECTED) {
            Say(pSession, QStringLiteral("Testing the connection now: %1").arg(strWhy));
            // The short limit before the hurry: a keep-alive whose exchange
            // begins between the two drops the hurry but takes this limit.
            pSession->SetNextKeepAliveLimitMs(kProbeLimitMs);
            // A keep-alive that waits already, with its long limit and under the
            // session lock, would hold the test below back: it is cut short.
            pSession->HurryAnswer(kProbeLimitMs);
            pSession->Recovery().bProbed = true;
            // A chained server is tested by its parent's job, after its parent.
            if (pServer->nType == TUN_SERVER || pServer->pParent->GetState() != ST_CONNECTED)
                StartJob(m_jobs.pfnTest, pServer, false);
        } else if (nState == ST_WAITING && pSession->Recovery().nRetryAtMs >= 0) {
            Say(pSession, QStringLiteral("Trying now: %1").arg(strWhy));
            pSession->Recovery().nRetryAtMs = nNowMs;
        }
    }
    OnRetryTimer();
}

const CStateChange *CSessionHost::LastChange(const _TUNDATA *pEntry) const
{
    const auto found = pEntry ? m_lastChange.find(pEntry->nId) : m_lastChange.end();
    return found == m_lastChange.end() ? nullptr : &found->second;
}

CStateChange CSessionHost::Describe(_TUNDATA *pEntry, uint32_t nOld, uint32_t nNew,
                                    const QString &strWhy) const
{
    CStateChange change;
    change.pEntry = pEntry;
    change.nEntryId = pEntry->nId;
    change.nOld = nOld;
    change.nNew = nNew;
    change.strDetail = strWhy;
    change.at = QDateTime::currentDateTime();
    if (CTunModel::IsTunnel(pEntry)) {
        change.reason =
            nNew == ST_FAILED ? EStateReason::ForwardFailed : EStateReason::ForwardWorks;
        return change;
    }
    const CSshSession *pSession = SessionOf(pEntry);
    switch (nNew) {
    case ST_BUSY:
        change.reason = EStateReason::Busy;
        break;
    case ST_CONNECTED:
        change.reason = EStateReason::Connected;
        break;
    case ST_DISCONNECTED:
        change.reason = EStateReason::StoppedByUser;
        break;
    case ST_WAITING:
        change.reason = EStateReason::Waiting;
        break;
    case ST_FAILED:
        if (pSession && pSession->IsLoginCancelled())
            change.reason = EStateReason::Cancelled;
        else if (pSession && pSession->IsLoginRefused())
            change.reason = EStateReason::Refused;
        else if (nOld == ST_CONNECTED)
            change.reason = EStateReason::Dropped;
        else if (nOld == ST_WAITING)
            change.reason = EStateReason::NotRetried;
        else
            change.reason = EStateReason::ConnectFailed;
        break;
    default:
        change.reason = EStateReason::Idle;
        break;
    }
    return change;
}

void CSessionHost::OnStateChanged(_TUNDATA *pEntry, uint64_t nId, uint32_t nOld, uint32_t nNew,
                                  const QString &strWhy)
{
    if (m_bShutDown || !m_model.Contains(pEntry, nId))
        return;
    CStateChange change = Describe(pEntry, nOld, nNew, strWhy);
    CSshSession *pSession = CTunModel::IsServer(pEntry) ? SessionOf(pEntry) : nullptr;
    if (pSession) {
        TellServerEvents(pEntry, pSession, nOld, nNew);
        Look(pEntry);
        // Its chained servers wait for it: now it is back, each may try again.
        if (nNew == ST_CONNECTED) {
            for (_TUNDATA *pChild : CTunModel::Children(pEntry)) {
                if (pChild->nType == TUN_CHAINED && pChild->GetState() == ST_WAITING)
                    Look(pChild);
            }
        }
        // When it waits, the next try is set by now.
        const int64_t nRetryAtMs = pSession->Recovery().nRetryAtMs;
        if (nNew == ST_WAITING && nRetryAtMs >= 0)
            change.retryAt = change.at.addMSecs(nRetryAtMs - m_clock.elapsed());
    }
    m_lastChange[nId] = change;
    Q_EMIT StateChanged(change);
}

void CSessionHost::OnTextChanged(_TUNDATA *pEntry, uint64_t nId)
{
    if (!m_bShutDown && m_model.Contains(pEntry, nId))
        Q_EMIT TextChanged(pEntry);
}

void CSessionHost::OnLoginWaits(_TUNDATA *pServer, uint64_t nId)
{
    if (!m_bShutDown && m_model.Contains(pServer, nId))
        Q_EMIT ServerEvent(pServer, EServerEvent::LoginWaits);
}

void CSessionHost::OnJobEnded(_TUNDATA *pEntry, uint64_t nId)
{
    if (m_bShutDown)
        return;
    StartQueued();
    // What the job held back (a look at a server it worked on) is done now.
    if (m_model.Contains(pEntry, nId)) {
        for (_TUNDATA *pServer : ThisAndServersBelow(pEntry))
            Look(pServer, false);
        ArmRetryTimer();
        Q_EMIT JobEnded(pEntry);
    }
    if (IsAnyJobRunning())
        return;
    if (std::exchange(m_bInternetBusy, false)) {
        if (_TUNDATA *pInternet = m_model.Internet())
            pInternet->SetState(ST_IDLE);
    }
    Q_EMIT JobsEnded();
}

void CSessionHost::TellServerEvents(_TUNDATA *pServer, CSshSession *pSession, uint32_t nOld,
                                    uint32_t nNew)
{
    CServerRecovery &recovery = pSession->Recovery();
    if (nOld == ST_CONNECTED && (nNew == ST_FAILED || nNew == ST_WAITING) &&
        !recovery.bStoppedByUser) {
        recovery.bDropped = true;
        Q_EMIT ServerEvent(pServer, EServerEvent::Dropped);
    } else if (nNew == ST_CONNECTED && recovery.bDropped) {
        recovery.bDropped = false;
        Q_EMIT ServerEvent(pServer, EServerEvent::Back);
    } else if (nNew == ST_DISCONNECTED || nNew == ST_IDLE) {
        recovery.bDropped = false; // the user took it down meanwhile
    }
}

void CSessionHost::Look(_TUNDATA *pServer, bool bArmRetryTimer)
{
    CSshSession *pSession = SessionOf(pServer);
    if (!pSession || m_bShutDown)
        return;
    const int64_t nNowMs = m_clock.elapsed();
    CServerRecovery &recovery = pSession->Recovery();
    switch (pServer->GetState()) {
    case ST_CONNECTED:
        recovery.backoff.SeenConnected(nNowMs);
        // Connected while a disconnect of the user is on its way: it stays down.
        recovery.bArmed = !recovery.bStoppedByUser;
        if (!IsUnderJob(pServer))
            recovery.bProbed = false; // it answered the probe, if there was one
        recovery.bSeenConnected = true;
        recovery.nRetryAtMs = -1;
        recovery.nTries = 0;
        WatchClientEnd(pServer, pSession);
        break;
    case ST_FAILED:
        recovery.pClientEnd.reset();
        recovery.fdClientEnd.Reset();
        recovery.backoff.SeenDownAt(nNowMs);
        OnFailed(pServer, pSession, nNowMs);
        break;
    case ST_WAITING:
        OnWaiting(pServer, pSession, nNowMs);
        break;
    default:
        recovery.pClientEnd.reset();
        recovery.fdClientEnd.Reset();
        recovery.backoff.SeenDown();
        break;
    }
    if (bArmRetryTimer)
        ArmRetryTimer();
}

void CSessionHost::WatchClientEnd(_TUNDATA *pServer, CSshSession *pSession)
{
    CServerRecovery &recovery = pSession->Recovery();
    // A job holds the session (the connect that set it connected): the look at
    // its end arms the watch.
    if (recovery.pClientEnd || IsUnderJob(pServer))
        return;
    // A copy of its own: a job may close the session's descriptor any time.
    recovery.fdClientEnd.Reset(pSession->DupClientPidFd());
    if (!recovery.fdClientEnd.IsValid())
        return;
    recovery.pClientEnd =
        std::make_unique<QSocketNotifier>(recovery.fdClientEnd.Get(), QSocketNotifier::Read);
    connect(recovery.pClientEnd.get(), &QSocketNotifier::activated, this,
            [this, pServer, nId = pServer->nId] {
                if (!m_model.Contains(pServer, nId))
                    return;
                CSshSession *pEnded = SessionOf(pServer);
                CServerRecovery &ended = pEnded->Recovery();
                // Once: the descriptor stays readable.
                ended.pClientEnd->setEnabled(false);
                // The test job says so on the console and marks the server failed.
                if (pServer->GetState() == ST_CONNECTED && !IsUnderJob(pServer))
                    StartJob(m_jobs.pfnTest, pServer, false);
            });
}

void CSessionHost::OnFailed(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs)
{
    CServerRecovery &recovery = pSession->Recovery();
    // A server may drop before the host saw it connected: its login tells.
    if (pSession->WasLoginProven() && !recovery.bStoppedByUser) {
        recovery.bArmed = true;
        recovery.bSeenConnected = true;
    }
    if (!m_bReconnect || !recovery.bArmed || IsUnderJob(pServer))
        return;
    if (pSession->IsLoginCancelled()) {
        // The user ended the login in the password dialog: as good as a
        // disconnect, and the console has said so already.
        recovery.bArmed = false;
        recovery.bDropped = false;
        recovery.bStoppedByUser = true;
        return;
    }
    if (pSession->IsLoginRefused()) {
        recovery.bArmed = false;
        recovery.bDropped = false;
        Say(pSession, QStringLiteral("The login was refused: not connected again by itself"));
        Q_EMIT ServerEvent(pServer, EServerEvent::GaveUp);
        return;
    }
    if (pServer->nType == TUN_CHAINED && IsParentDown(pServer)) {
        // Its forward is down with its parent; the parent's connect brings it back.
        Say(pSession, QStringLiteral("Waiting for its parent server to be connected again"));
        recovery.nRetryAtMs = -1;
        pServer->SetState(ST_WAITING);
        return;
    }
    if (recovery.bProbed) {
        // Found dead by the probe of a wake-up: the network is there now.
        recovery.bProbed = false;
        recovery.nRetryAtMs = nNowMs;
        Say(pSession, QStringLiteral("Connection lost: trying again now"));
    } else {
        Schedule(pSession, nNowMs);
    }
    pServer->SetState(ST_WAITING);
}

void CSessionHost::OnWaiting(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs)
{
    CServerRecovery &recovery = pSession->Recovery();
    if (IsUnderJob(pServer))
        return;
    if (!m_bReconnect || !recovery.bArmed) {
        recovery.nRetryAtMs = -1;
        pServer->SetState(ST_FAILED);
        return;
    }
    if (pServer->nType == TUN_CHAINED && IsParentDown(pServer)) {
        // A try was due: its own drop was seen first, and its parent's went
        // with it after all.
        if (std::exchange(recovery.nRetryAtMs, -1) >= 0)
            Say(pSession, QStringLiteral("Waiting for its parent server to be connected again"));
        return;
    }
    if (recovery.nRetryAtMs < 0) {
        // Its parent is back but did not bring it along: it tries on its own.
        Schedule(pSession, nNowMs);
        return;
    }
    if (nNowMs < recovery.nRetryAtMs)
        return;
    recovery.nRetryAtMs = -1;
    ++recovery.nTries;
    Say(pSession, QStringLiteral("Reconnecting (try %1)").arg(recovery.nTries));
    ChooseWhoFollows(pServer);
    Enqueue(m_jobs.pfnConnect, pServer, true);
}

void CSessionHost::OnRetryTimer()
{
    if (m_bShutDown)
        return;
    const int64_t nNowMs = m_clock.elapsed();
    for (_TUNDATA *pServer : Servers()) {
        CSshSession *pSession = SessionOf(pServer);
        if (pSession && pServer->GetState() == ST_WAITING && pSession->Recovery().nRetryAtMs >= 0 &&
            pSession->Recovery().nRetryAtMs <= nNowMs)
            OnWaiting(pServer, pSession, nNowMs);
    }
    ArmRetryTimer();
}

void CSessionHost::ArmRetryTimer()
{
    int64_t nNextMs = std::numeric_limits<int64_t>::max();
    for (_TUNDATA *pServer : Servers()) {
        CSshSession *pSession = SessionOf(pServer);
        // A server under a job is looked at when the job ends: a try already
        // due would otherwise wake the timer over and over meanwhile.
        if (pSession && pServer->GetState() == ST_WAITING && pSession->Recovery().nRetryAtMs >= 0 &&
            !IsUnderJob(pServer))
            nNextMs = std::min(nNextMs, pSession->Recovery().nRetryAtMs);
    }
    if (nNextMs == std::numeric_limits<int64_t>::max() || m_bShutDown) {
        m_retryTimer.stop();
        return;
    }
    const int64_t nInMs = std::max<int64_t>(0, nNextMs - m_clock.elapsed());
    m_retryTimer.start(static_cast<int>(std::min<int64_t>(nInMs, std::numeric_limits<int>::max())));
}

void CSessionHost::Schedule(CSshSession *pSession, int64_t nNowMs)
{
    CServerRecovery &recovery = pSession->Recovery();
    const int64_t nWaitMs =
        recovery.backoff.TakeWaitMs(std::uniform_real_distribution<double>(0.0, 1.0)(m_random));
    recovery.nRetryAtMs = nNowMs + nWaitMs;
    QString strWhat;
    if (recovery.nTries > 0)
        strWhat = QStringLiteral("Try %1 failed").arg(recovery.nTries);
    else if (recovery.bSeenConnected)
        strWhat = QStringLiteral("Connection lost");
    else
        strWhat = QStringLiteral("Not connected");
    Say(pSession, QStringLiteral("%1: next try in %2 s").arg(strWhat, Seconds(nWaitMs)));
}

void CSessionHost::CancelSessions()
{
    AbandonSessions(m_model.m_pRoot);
}

void CSessionHost::Shutdown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_keepAliveTimer.stop();
    m_retryTimer.stop();
    m_queue.clear();
    m_pEvents.reset();
    // Every job must return before an entry it works on goes: ending the
    // clients' waits first makes each job return, then the workers are joined.
    CancelSessions();
    m_pool.Teardown();
    m_nUnhandledEnds = 0; // their ends are no one's business any more
    m_model.SetStateSink(nullptr);
    for (_TUNDATA *pServer : Servers()) {
        if (CSshSession *pSession = SessionOf(pServer)) {
            pSession->Recovery().pClientEnd.reset();
            pSession->Recovery().fdClientEnd.Reset();
        }
    }
}

void CSessionHost::Notice(const QString &strLine)
{
    if (m_fnNotice)
        m_fnNotice(strLine);
}
