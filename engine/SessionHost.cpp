#include "engine/SessionHost.h"

#include "engine/ClientPaths.h"
#include "engine/SshSession.h"
#include "engine/SystemEvents.h"
#include "model/TunModel.h"
#include "platform/WaitFor.h"

#include <utility>

namespace {

CSshSession *SessionOf(const _TUNDATA *pEntry)
{
    return dynamic_cast<CSshSession *>(pEntry->pSession.get());
}

bool IsServer(const _TUNDATA *pEntry)
{
    return pEntry->nType == TUN_SERVER || pEntry->nType == TUN_CHAINED;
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

// The entry, when it is a server, and every server below it.
std::vector<_TUNDATA *> ThisAndServersBelow(_TUNDATA *pEntry)
{
    std::vector<_TUNDATA *> aServers = CTunModel::ServersBelow(pEntry);
    if (IsServer(pEntry))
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

CSessionHost::CSessionHost(CTunModel &model, QObject *pParent) : QObject(pParent), m_model(model)
{
    // Children, so that whoever looks at the window's objects finds them; the
    // names tell them apart.
    m_tickTimer.setParent(this);
    m_keepAliveTimer.setParent(this);
    m_tickTimer.setObjectName(QStringLiteral("SessionHostTick"));
    m_keepAliveTimer.setObjectName(QStringLiteral("1"));
    m_tickTimer.setInterval(kTickMs);
    m_keepAliveTimer.setInterval(kKeepAliveMs);
    connect(&m_tickTimer, &QTimer::timeout, this, &CSessionHost::Tick);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &CSessionHost::KeepAlive);
    m_clock.start();
}

CSessionHost::~CSessionHost()
{
    Shutdown();
}

void CSessionHost::CreateSession(_TUNDATA *pServer, CStdOut *pConsole)
{
    pServer->pSession =
        std::make_unique<CSshSession>(ClientPaths::SshPath(), ClientPaths::MurmelPath(), pConsole);
}

void CSessionHost::Start()
{
    if (m_bShutDown)
        return;
    if (!m_lookConnection)
        m_tickTimer.start();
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

_TUNDATA *CSessionHost::Internet() const
{
    if (!m_model.m_pRoot || m_model.m_pRoot->aChildren.empty())
        return nullptr;
    return m_model.m_pRoot->aChildren.front();
}

std::vector<_TUNDATA *> CSessionHost::Servers() const
{
    _TUNDATA *pInternet = Internet();
    return pInternet ? CTunModel::ServersBelow(pInternet) : std::vector<_TUNDATA *>();
}

bool CSessionHost::StartJob(PFNJOB pfnJob, _TUNDATA *pEntry, bool bSetBusy)
{
    const uint32_t nBefore = pEntry->GetState();
    if (m_pool.StartJob(pfnJob, pEntry, bSetBusy))
        return true;
    // A job that could not be started must not leave the entry busy for ever.
    pEntry->SetState(nBefore);
    return false;
}

bool CSessionHost::Connect(_TUNDATA *pEntry, bool bKeepTrying)
{
    if (m_bShutDown || !pEntry)
        return false;
    for (_TUNDATA *pServer : ThisAndServersBelow(pEntry)) {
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
        // Armed, or connected so lately that no look has armed it yet.
        const bool bWouldComeBack = recovery.bArmed || pSession->WasLoginProven();
        if (bWouldComeBack && (nState == ST_CONNECTED || nState == ST_WAITING))
            Say(pSession,
                QStringLiteral("Disconnected by the user: not connected again by itself"));
        recovery.bArmed = false;
        recovery.bStoppedByUser = true;
        recovery.nRetryAtMs = -1;
    }
    return StartJob(m_jobs.pfnDisconnect, pEntry, false);
}

void CSessionHost::KeepAlive()
{
    if (_TUNDATA *pInternet = Internet(); pInternet && !m_bShutDown)
        m_pool.OnKeepAliveTimer(pInternet, m_jobs.pfnTest);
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
    Tick();
}

void CSessionHost::LookWith(QTimer &timer)
{
    m_lookConnection = connect(&timer, &QTimer::timeout, this, &CSessionHost::Tick);
}

void CSessionHost::Tick()
{
    if (m_bShutDown)
        return;
    Q_EMIT AboutToLook();
    if (m_sleep.Poll()) {
        ProbeNow(QStringLiteral("the system woke from sleep")); // it ends with a look
        return;
    }
    const int64_t nNowMs = m_clock.elapsed();
    const std::vector<_TUNDATA *> aServers = Servers();
    const std::vector<bool> aMayHaveEnded = ClientsThatMayHaveEnded(aServers);
    for (size_t i = 0; i < aServers.size(); ++i) {
        if (CSshSession *pSession = SessionOf(aServers[i])) {
            TellEvents(aServers[i], pSession);
            LookAt(aServers[i], pSession, nNowMs, aMayHaveEnded[i]);
        }
    }
}

void CSessionHost::LookAt(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs,
                          bool bMayHaveEnded)
{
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
        // A client that ended is found at once, not at the next keep-alive: the
        // test job says so on the console and marks the server failed.
        if (bMayHaveEnded && !IsUnderJob(pServer) && pSession->HasEndedClient())
            StartJob(m_jobs.pfnTest, pServer, false);
        break;
    case ST_FAILED:
        recovery.backoff.SeenDown();
        OnFailed(pServer, pSession, nNowMs);
        break;
    case ST_WAITING:
        OnWaiting(pServer, pSession, nNowMs);
        break;
    default:
        recovery.backoff.SeenDown();
        break;
    }
}

std::vector<bool> CSessionHost::ClientsThatMayHaveEnded(const std::vector<_TUNDATA *> &aServers)
{
    // One poll over every connected client's process descriptor, not one call
    // per server: the look comes five times a second. A descriptor a job closed
    // meanwhile only sends its server to the exact look under the lock.
    std::vector<SWaitFd> aFds;
    std::vector<size_t> aIndexes;
    for (size_t i = 0; i < aServers.size(); ++i) {
        CSshSession *pSession = SessionOf(aServers[i]);
        const int fd =
            pSession && aServers[i]->GetState() == ST_CONNECTED && !IsUnderJob(aServers[i])
                ? pSession->ClientPidFd()
                : -1;
        if (fd >= 0) {
            aFds.push_back({fd, POLLIN});
            aIndexes.push_back(i);
        }
    }
    std::vector<bool> aMayHaveEnded(aServers.size(), false);
    if (aFds.empty() || WaitFor(aFds, -1, std::chrono::steady_clock::now()) != EWaitEnd::Ready)
        return aMayHaveEnded;
    for (size_t k = 0; k < aFds.size(); ++k)
        aMayHaveEnded[aIndexes[k]] = aFds[k].revents != 0;
    return aMayHaveEnded;
}

void CSessionHost::TellEvents(_TUNDATA *pServer, CSshSession *pSession)
{
    CServerRecovery &recovery = pSession->Recovery();
    const uint32_t nState = pServer->GetState();
    const uint32_t nLast = std::exchange(recovery.nLastSeenState, nState);
    if (nLast == ST_CONNECTED && (nState == ST_FAILED || nState == ST_WAITING) &&
        !recovery.bStoppedByUser) {
        recovery.bDropped = true;
        Q_EMIT ServerEvent(pServer, EServerEvent::Dropped);
    } else if (nState == ST_CONNECTED && recovery.bDropped) {
        recovery.bDropped = false;
        Q_EMIT ServerEvent(pServer, EServerEvent::Back);
    } else if (nState == ST_DISCONNECTED || nState == ST_IDLE) {
        recovery.bDropped = false; // the user took it down meanwhile
    }
    const int nQuestions = pSession->LoginQuestions();
    if (nQuestions != recovery.nQuestionsTold) {
        recovery.nQuestionsTold = nQuestions;
        Q_EMIT ServerEvent(pServer, EServerEvent::LoginWaits);
    }
}

void CSessionHost::OnFailed(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs)
{
    CServerRecovery &recovery = pSession->Recovery();
    // A server may drop before any look saw it connected: its login tells.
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
    pServer->SetState(ST_WAITING);
    if (pServer->nType == TUN_CHAINED && pServer->pParent->GetState() != ST_CONNECTED) {
        // Its forward is down with its parent; the parent's connect brings it back.
        Say(pSession, QStringLiteral("Waiting for its parent server to be connected again"));
        recovery.nRetryAtMs = -1;
        return;
    }
    if (recovery.bProbed) {
        // Found dead by the probe of a wake-up: the network is there now.
        recovery.bProbed = false;
        recovery.nRetryAtMs = nNowMs;
        Say(pSession, QStringLiteral("Connection lost: trying again now"));
        OnWaiting(pServer, pSession, nNowMs);
        return;
    }
    Schedule(pSession, nNowMs);
}

void CSessionHost::OnWaiting(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs)
{
    CServerRecovery &recovery = pSession->Recovery();
    if (IsUnderJob(pServer))
        return;
    if (!m_bReconnect || !recovery.bArmed) {
        pServer->SetState(ST_FAILED);
        recovery.nRetryAtMs = -1;
        return;
    }
    if (pServer->nType == TUN_CHAINED && pServer->pParent->GetState() != ST_CONNECTED) {
        recovery.nRetryAtMs = -1;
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
    StartJob(m_jobs.pfnConnect, pServer, true);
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
    m_tickTimer.stop();
    disconnect(m_lookConnection);
    m_keepAliveTimer.stop();
    m_pEvents.reset();
    // Every job must return before an entry it works on goes: ending the
    // clients' waits first makes each job return, then the workers are joined.
    CancelSessions();
    m_pool.Teardown();
}

void CSessionHost::Notice(const QString &strLine)
{
    if (m_fnNotice)
        m_fnNotice(strLine);
}
