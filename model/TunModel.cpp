/*
 * Owns the tree of records: adds, moves, removes and frees them, and decides from states and job
 * counters what may be done with an entry. Changes to child lists take one lock exclusively, so
 * another thread can copy a list through Children meanwhile. Removal has two paths: with no
 * session job running a record is freed at once, otherwise it is unlinked and parked in m_aRetired
 * until CollectRetired finds the jobs done or is forced.
 */
#include "model/TunModel.h"

#include "model/SessionInterfaces.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// No client runs: a server waiting for its next reconnect is as down as a
// failed one, and the user may connect it now or edit it.
bool IsDisconnectedOrFailed(uint32_t state)
{
    return state == ST_DISCONNECTED || state == ST_FAILED || state == ST_WAITING;
}

// Any type but remote gives L; GetText writes the D of a dynamic tunnel itself.
QString ForwardLetter(const _TUNDATA *pData)
{
    return pData->nTunnelType == FWD_REMOTE ? QStringLiteral("R") : QStringLiteral("L");
}

} // namespace

CTunModel::~CTunModel()
{
    // Without this callback Remove frees at once instead of parking the tree. Nothing here waits
    // for jobs, so they must have ended before the model is destroyed.
    m_pfnJobsRunning = nullptr;
    if (m_pRoot)
        Remove(nullptr);
    CollectRetired(true);
}

_TUNDATA *CTunModel::Add(const CTunFields &fields, _TUNDATA *pParent)
{
    m_bModified = true;
    if (!m_pRoot) {
        m_pRoot = new _TUNDATA;
        m_pRoot->nType = TUN_ROOT;
        m_pRoot->bLocalhostOnly = 1;
    }
    if (!pParent)
        pParent = m_pRoot;

    auto *pData = new _TUNDATA;
    pData->SetFields(fields);
    pData->pParent = pParent;
    // Set before the sink is stored, so the starting state is not told as a change.
    if (pData->nType == TUN_SERVER || pData->nType == TUN_CHAINED)
        pData->SetState(ST_DISCONNECTED);
    pData->pStateSink.store(m_pStateSink);
    // The record is linked last, once it is filled in, so a thread that copies the child list
    // never meets a half-made entry.
    std::unique_lock guard(s_shapeLock);
    pParent->aChildren.push_back(pData);
    return pData;
}

_TUNDATA *CTunModel::Internet() const
{
    if (!m_pRoot || m_pRoot->aChildren.empty() || m_pRoot->aChildren.front()->nType != TUN_INTERNET)
        return nullptr;
    return m_pRoot->aChildren.front();
}

bool CTunModel::IsServer(const _TUNDATA *pData)
{
    return pData && (pData->nType == TUN_SERVER || pData->nType == TUN_CHAINED);
}

bool CTunModel::IsTunnel(const _TUNDATA *pData)
{
    return pData && pData->nType == TUN_TUNNEL;
}

bool CTunModel::Contains(const _TUNDATA *pData, uint64_t nId) const
{
    if (!pData || !m_pRoot)
        return false;
    // A walk of the tree: a removed record is in no children list of it. The id
    // guards against a freed record whose memory a new one took.
    std::vector<const _TUNDATA *> aPending{m_pRoot};
    while (!aPending.empty()) {
        const _TUNDATA *pNext = aPending.back();
        aPending.pop_back();
        // pData may point to freed memory, so it is only compared as an address until the walk
        // meets it; reading nId is valid from then on.
        if (pNext == pData)
            return pData->nId == nId;
        aPending.insert(aPending.end(), pNext->aChildren.begin(), pNext->aChildren.end());
    }
    return false;
}

void CTunModel::SetSink(_TUNDATA *pData, CStateSink *pSink)
{
    pData->pStateSink.store(pSink);
    for (_TUNDATA *pChild : pData->aChildren)
        SetSink(pChild, pSink);
}

void CTunModel::SetStateSink(CStateSink *pSink)
{
    m_pStateSink = pSink;
    if (m_pRoot)
        SetSink(m_pRoot, pSink);
}

// Null removes the whole tree. Returns 0 only when there is no tree, and 1 whether the record was
// freed or just parked.
int CTunModel::Remove(_TUNDATA *pData)
{
    if (!m_pRoot)
        return 0;
    m_bModified = true;
    if (!pData)
        pData = m_pRoot;
    if (m_pfnJobsRunning && m_pfnJobsRunning()) {
        // A job may hold this record or one below it: keep them until it is done.
        Unlink(pData);
        // Comes after Unlink has cleared the sinks, so state changes of a job that now fails are
        // told to nobody.
        Abandon(pData);
        m_aRetired.push_back(pData);
        return 1;
    }
    Unlink(pData);
    Free(pData);
    return 1;
}

// Returns how many removed subtrees still wait to be freed.
size_t CTunModel::CollectRetired(bool bForce)
{
    if (m_aRetired.empty() || (!bForce && m_pfnJobsRunning && m_pfnJobsRunning()))
        return m_aRetired.size();
    // The member is emptied before the first Free, so a call that comes back into the model while
    // a window closes does not find records that are being freed.
    for (_TUNDATA *pData : std::exchange(m_aRetired, {}))
        Free(pData);
    return 0;
}

void CTunModel::Unlink(_TUNDATA *pData)
{
    // A removed record's news goes nowhere: nobody shows it any more.
    SetSink(pData, nullptr);
    std::unique_lock guard(s_shapeLock);
    if (_TUNDATA *pParent = pData->pParent) {
        auto &siblings = pParent->aChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), pData), siblings.end());
        pData->pParent = nullptr;
    }
    // The next Add then starts a new tree.
    if (pData == m_pRoot)
        m_pRoot = nullptr;
}

// Covers the whole subtree but frees nothing, since a running job may still read these records.
void CTunModel::Abandon(_TUNDATA *pData)
{
    if (pData->pSession)
        pData->pSession->Abandon();
    if (pData->pSessionWnd)
        pData->pSessionWnd->HideSessionWindow();
    for (_TUNDATA *pChild : pData->aChildren)
        Abandon(pChild);
}

// Frees an unlinked record with its subtree. The session goes first: once its
// client is ended nothing can write to the console any more, so closing the
// window afterwards never races with output.
void CTunModel::Free(_TUNDATA *pData)
{
    pData->pSession.reset();
    if (CSessionWindow *pWnd = pData->pSessionWnd) {
        pData->pSessionWnd = nullptr;
        pWnd->CloseSessionWindow();
    }
    // The children need no unlinking, as the list that names them goes with this record.
    for (_TUNDATA *pChild : pData->aChildren)
        Free(pChild);
    delete pData;
}

void CTunModel::Adopt(CTunModel &other)
{
    // Must come before the lock: Unlink takes the same lock, which a thread cannot take twice. It
    // also sets m_bModified, which is overwritten below with the other model's value.
    Remove(nullptr);
    std::unique_lock guard(s_shapeLock);
    m_pRoot = other.m_pRoot;
    other.m_pRoot = nullptr;
    m_bModified = other.m_bModified;
    // The records still carry the other model's sink until this replaces it.
    if (m_pRoot)
        SetSink(m_pRoot, m_pStateSink);
}

bool CTunModel::Move(_TUNDATA *pData, int nDelta)
{
    if (!pData || !pData->pParent || (nDelta != -1 && nDelta != 1))
        return false;
    if (nDelta < 0 ? !CanMoveUp(pData) : !CanMoveDown(pData))
        return false;
    std::unique_lock guard(s_shapeLock);
    auto &siblings = pData->pParent->aChildren;
    const auto it = std::find(siblings.begin(), siblings.end(), pData);
    // The checks above guarantee a neighbour on that side, so it + nDelta stays inside the list.
    std::iter_swap(it, it + nDelta);
    m_bModified = true;
    return true;
}

// One lock serves all models, because the static Children is given a record and not its model.
std::shared_mutex CTunModel::s_shapeLock;

// Returns a copy, so the caller can walk it without holding the lock. The copy does not keep the
// records alive.
std::vector<_TUNDATA *> CTunModel::Children(const _TUNDATA *pData)
{
    if (!pData)
        return {};
    std::shared_lock guard(s_shapeLock);
    return pData->aChildren;
}

// Examples: a chained server with port 5022 gives "L5022:user@host:22", a local tunnel open to
// other hosts "L*:8080:web:80", a dynamic one "D1080".
QString CTunModel::GetText(const _TUNDATA *pData)
{
    if (!pData)
        return {};
    switch (pData->nType) {
    case TUN_INTERNET:
        return QStringLiteral("Internet");
    case TUN_SERVER:
        return pData->strUser + u'@' + pData->strHost + u':' + QString::number(pData->nPort);
    case TUN_CHAINED:
        return ForwardLetter(pData) + QString::number(pData->nTunnelPort.load()) + u':' +
               pData->strUser + u'@' + pData->strHost + u':' + QString::number(pData->nPort);
    case TUN_TUNNEL:
        if (pData->nTunnelType == FWD_LOCAL || pData->nTunnelType == FWD_REMOTE) {
            return ForwardLetter(pData) +
                   (pData->bLocalhostOnly ? QString() : QStringLiteral("*:")) +
                   QString::number(pData->nTunnelPort.load()) + u':' + pData->strHost + u':' +
                   QString::number(pData->nPort);
        }
        if (pData->nTunnelType == FWD_DYNAMIC)
            return u'D' + QString::number(pData->nTunnelPort.load());
        return {};
    default:
        return {};
    }
}

// Lists each server before the servers chained below it: A with chained B, then C, gives A, B, C.
// The lock is held only inside Children, never across the recursion.
std::vector<_TUNDATA *> CTunModel::ServersBelow(const _TUNDATA *pData)
{
    std::vector<_TUNDATA *> aServers;
    for (_TUNDATA *pChild : Children(pData)) {
        if (pChild->nType == TUN_SERVER || pChild->nType == TUN_CHAINED) {
            aServers.push_back(pChild);
            const std::vector<_TUNDATA *> aBelow = ServersBelow(pChild);
            aServers.insert(aServers.end(), aBelow.begin(), aBelow.end());
        }
    }
    return aServers;
}

// Expects the masked state; a value with flag bits in it ends in the default case.
QString CTunModel::StateName(uint32_t nState)
{
    switch (nState) {
    case ST_DISCONNECTED:
        return QStringLiteral("disconnected");
    case ST_CONNECTED:
        return QStringLiteral("connected");
    case ST_FAILED:
        return QStringLiteral("failed");
    case ST_BUSY:
        return QStringLiteral("busy");
    case ST_WAITING:
        return QStringLiteral("waiting");
    case ST_IDLE:
        return QStringLiteral("idle");
    default:
        return QStringLiteral("state %1").arg(nState);
    }
}

uint32_t CTunModel::GetState(const _TUNDATA *pData, uint32_t mask) const
{
    pData = Resolve(pData);
    // The 0 for no entry equals ST_IDLE, so a caller cannot tell the two apart.
    return pData ? pData->dwState.load() & mask : 0;
}

// Two walks up the tree. The first refuses when this entry or one above it has a job, since a job
// reads everything below its entry. The second stops at the nearest direct server or the Internet
// node, whose state decides: for a tunnel under a chained server, the direct server above both
// must be down.
bool CTunModel::IsEditable(const _TUNDATA *pData) const
{
    for (const _TUNDATA *pUp = Resolve(pData); pUp; pUp = pUp->pParent) {
        if (pUp->nJobs.load() > 0)
            return false; // a job works on the subtree that holds the entry
    }
    for (pData = Resolve(pData); pData; pData = pData->pParent) {
        if (pData->nType == TUN_INTERNET)
            return pData->GetState() == ST_IDLE;
        if (pData->nType == TUN_SERVER) {
            if (!IsDisconnectedOrFailed(pData->GetState()))
                return false;
            const _TUNDATA *pUp = pData->pParent ? pData->pParent : m_pRoot;
            return pUp->GetState() == ST_IDLE;
        }
    }
    return false;
}

bool CTunModel::CanMoveUp(const _TUNDATA *pData) const
{
    pData = Resolve(pData);
    // front() is valid here, as the parent's list holds at least this entry.
    return pData && pData->pParent && pData->pParent->aChildren.front() != pData;
}

bool CTunModel::CanMoveDown(const _TUNDATA *pData) const
{
    pData = Resolve(pData);
    return pData && pData->pParent && pData->pParent->aChildren.back() != pData;
}

bool CTunModel::CanConnect(const _TUNDATA *pData) const
{
    pData = Resolve(pData);
    if (!pData)
        return false;
    switch (pData->nType) {
    case TUN_INTERNET:
        return pData->GetState() == ST_IDLE;
    case TUN_SERVER: {
        const _TUNDATA *pUp = pData->pParent ? pData->pParent : m_pRoot;
        return IsDisconnectedOrFailed(pData->GetState()) && pUp->GetState() == ST_IDLE;
    }
    case TUN_CHAINED:
        // A chained server is reached over its parent's session, so the parent has to be
        // connected, whereas a direct server needs an idle parent.
        return pData->pParent && IsDisconnectedOrFailed(pData->GetState()) &&
               pData->pParent->GetState() == ST_CONNECTED;
    default:
        return false;
    }
}

bool CTunModel::CanDisconnect(const _TUNDATA *pData) const
{
    pData = Resolve(pData);
    if (!pData)
        return false;
    switch (pData->nType) {
    case TUN_INTERNET:
        return pData->GetState() == ST_IDLE;
    case TUN_SERVER:
    case TUN_CHAINED:
        // Disconnecting a waiting server stops its reconnects.
        return pData->GetState() == ST_CONNECTED || pData->GetState() == ST_WAITING;
    default:
        return false;
    }
}

bool CTunModel::IsAllIdle(const _TUNDATA *pData) const
{
    pData = Resolve(pData);
    return pData && SubtreeIdle(pData);
}

// Idle is wider here than ST_IDLE: disconnected, failed and waiting entries count too, while one
// connected or busy entry anywhere below makes the result false.
bool CTunModel::SubtreeIdle(const _TUNDATA *pData)
{
    const uint32_t state = pData->GetState();
    bool bIdle = state != ST_CONNECTED && state != ST_BUSY;
    for (const _TUNDATA *pChild : pData->aChildren)
        bIdle = SubtreeIdle(pChild) && bIdle; // every entry is visited
    return bIdle;
}
