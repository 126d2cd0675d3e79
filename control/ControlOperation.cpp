/*
 * Carries one connect or disconnect from a list of servers to a JSON outcome. The constructor
 * fixes the targets and ties Look to the signals of the host and the document; Start then starts
 * the jobs and calls Look itself. Look returns without effect until IsSettled holds for every
 * target, then builds Result and calls the callback. Entries may leave the tree during the wait,
 * so IsSettled and Result ask Contains before they follow a target's pointer.
 */
#include "control/ControlOperation.h"

#include "engine/StateChange.h"
#include "engine/TunDocument.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// The walk begins at the parent, so a server in the list is not its own ancestor. With a server
// and one chained below it both listed, this is true for the chained one only.
bool HasAncestor(const _TUNDATA *pEntry, const std::vector<_TUNDATA *> &aServers)
{
    for (const _TUNDATA *pUp = pEntry->pParent; pUp; pUp = pUp->pParent) {
        if (std::find(aServers.begin(), aServers.end(), pUp) != aServers.end())
            return true;
    }
    return false;
}

} // namespace

CControlOperation::CControlOperation(CTunDocument &document, CControlRequest::ECommand command,
                                     bool bAll, const std::vector<_TUNDATA *> &aServers,
                                     Done fnDone, QObject *pParent)
    : QObject(pParent), m_document(document), m_command(command), m_bAll(bAll),
      m_fnDone(std::move(fnDone))
{
    std::vector<_TUNDATA *> aTargets = aServers;
    if (m_bAll && document.Internet())
        aTargets = CTunModel::ServersBelow(document.Internet());
    // The label is copied now, so Result can still name a target whose entry is gone by then.
    for (_TUNDATA *pServer : aTargets)
        m_aTargets.push_back({pServer, pServer->nId, CTunModel::GetText(pServer), QString()});
    // A target settles with a change of its state or the end of a job on it.
    CSessionHost &host = document.Host();
    connect(&host, &CSessionHost::StateChanged, this, &CControlOperation::Look);
    connect(&host, &CSessionHost::JobEnded, this, &CControlOperation::Look);
    // A target removed or a tree replaced settles too; looked at once it is gone.
    connect(&document, &CTunDocument::EntryRemoving, this, &CControlOperation::Look,
            Qt::QueuedConnection);
    connect(&document, &CTunDocument::TreeReset, this, &CControlOperation::Look);
}

bool CControlOperation::Contains(const CTarget &target) const
{
    // The id goes along with the pointer because the memory of a removed entry can be used again
    // for another one, which the address alone would not tell apart.
    return m_document.Model().Contains(target.pServer, target.nId);
}

bool CControlOperation::IsSettled(const CTarget &target) const
{
    // A target that is gone has nothing left to wait for, and its pointer must not be followed
    // below.
    if (!Contains(target))
        return true;
    if (target.pServer->GetState() == ST_BUSY)
        return false;
    // The Internet node's jobs are left out (they may have passed the server
    // long ago), except for the connect-all or disconnect-all asked for here.
    for (const _TUNDATA *pUp = target.pServer; pUp; pUp = pUp->pParent) {
        // Example: a server is connected and has no jobs while the Internet node is still busy.
        // For a request that named the server this is settled; for one that asked for all it is
        // not, until the node's state is no longer busy.
        if (pUp->nType == TUN_INTERNET)
            return !m_bAll || pUp->GetState() != ST_BUSY;
        // The walk covers the server's own jobs and those of its parents. Start gives no job to a
        // server below another named one, so the parent's count keeps it from passing as settled
        // before its turn.
        if (pUp->nJobs.load() > 0)
            return false;
    }
    return true;
}

bool CControlOperation::Reached(uint32_t nState) const
{
    if (m_command == CControlRequest::ECommand::Connect)
        return nState == ST_CONNECTED;
    // A failed server therefore satisfies a disconnect but leaves a connect short of its goal.
    return nState == ST_DISCONNECTED || nState == ST_FAILED || nState == ST_IDLE;
}

// Returns the note for the reply. An empty one means there is nothing to explain: a job was
// started, one is under way, or the server is already where it should be.
QString CControlOperation::StartOne(_TUNDATA *pServer)
{
    const uint32_t nState = pServer->GetState();
    if (Reached(nState) || nState == ST_BUSY)
        return {}; // there already, or a job under way decides
    const bool bConnect = m_command == CControlRequest::ECommand::Connect;
    const CTunModel &model = m_document.Model();
    if (bConnect ? model.CanConnect(pServer) : model.CanDisconnect(pServer)) {
        CSessionHost &host = m_document.Host();
        if (!(bConnect ? host.Connect(pServer) : host.Disconnect(pServer)))
            return QStringLiteral("no worker thread could be started");
        return {};
    }
    // The model allowed no job, so only the reason is left to find. The type is tested first, so
    // the parent is followed for a chained server only.
    if (pServer->nType == TUN_CHAINED && pServer->pParent->GetState() != ST_CONNECTED)
        return QStringLiteral("its parent is not connected");
    return QStringLiteral("a connect or disconnect of all servers runs");
}

// Starts one job on the Internet node instead of one for each server, so Start copies the single
// note returned here to every target.
QString CControlOperation::StartAll()
{
    const bool bConnect = m_command == CControlRequest::ECommand::Connect;
    const _TUNDATA *pInternet = m_document.Internet();
    if (!pInternet)
        return {};
    if (!(bConnect ? m_document.Model().CanConnect(pInternet)
                   : m_document.Model().CanDisconnect(pInternet)))
        return QStringLiteral("a connect or disconnect of all servers runs");
    if (!(bConnect ? m_document.ConnectAll() : m_document.DisconnectAll()))
        return QStringLiteral("no worker thread could be started");
    return {};
}

void CControlOperation::Start()
{
    if (m_bAll) {
        const QString strNote = StartAll();
        for (CTarget &target : m_aTargets)
            target.strNote = strNote;
    } else {
        // A server whose parent is named too is connected or disconnected with it.
        std::vector<_TUNDATA *> aNamed;
        // All names are gathered before the first job starts, so the order in which they were
        // given does not matter: a child named ahead of its parent is still left to the parent.
        for (const CTarget &target : m_aTargets)
            aNamed.push_back(target.pServer);
        for (CTarget &target : m_aTargets) {
            if (!HasAncestor(target.pServer, aNamed))
                target.strNote = StartOne(target.pServer);
        }
    }
    // The signals alone are not enough: when every server was already there, or nothing could be
    // started, none may ever come and the caller would wait forever.
    Look();
}

void CControlOperation::Look()
{
    // With no targets the test holds at once, and Result reports an empty list as reached. m_bDone
    // turns away signals that still arrive before the deferred deletion.
    if (m_bDone || !std::all_of(m_aTargets.begin(), m_aTargets.end(),
                                [this](const CTarget &target) { return IsSettled(target); }))
        return;
    // Set before the callback runs, so a signal raised from within it cannot bring a second reply.
    m_bDone = true;
    const QJsonObject result = Result();
    // Deletion is deferred because Start, or the emitter of the signal that led here, may still be
    // on the stack and using this object.
    deleteLater();
    if (m_fnDone)
        m_fnDone(result);
}

QJsonObject CControlOperation::Result() const
{
    QJsonArray aServers;
    bool bAllReached = true;
    for (const CTarget &target : m_aTargets) {
        QJsonObject server{{QStringLiteral("label"), target.strLabel}};
        if (!Contains(target)) {
            server.insert(QStringLiteral("state"), QStringLiteral("removed"));
            server.insert(QStringLiteral("reached"), false);
            bAllReached = false;
            aServers.append(server);
            continue;
        }
        const uint32_t nState = target.pServer->GetState();
        const bool bReached = Reached(nState);
        bAllReached = bAllReached && bReached;
        server.insert(QStringLiteral("state"), CTunModel::StateName(nState));
        server.insert(QStringLiteral("reached"), bReached);
        const CStateChange *pChange = m_document.Host().LastChange(target.pServer);
        // The last change is quoted only when it led to the state being reported. If it went to
        // connected and the server is now busy, its reason would explain the wrong state and is
        // left out.
        if (pChange && pChange->nNew == nState) {
            server.insert(QStringLiteral("reason"), ReasonName(pChange->reason));
            if (!pChange->strDetail.isEmpty())
                server.insert(QStringLiteral("detail"), pChange->strDetail);
        }
        if (!target.strNote.isEmpty())
            server.insert(QStringLiteral("note"), target.strNote);
        aServers.append(server);
    }
    return {{QStringLiteral("version"), CControlRequest::kVersion},
            {QStringLiteral("command"), CControlRequest::CommandName(m_command)},
            {QStringLiteral("reached"), bAllReached},
            {QStringLiteral("servers"), aServers}};
}
