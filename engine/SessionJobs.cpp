#include "engine/SessionJobs.h"

#include "console/StdOut.h"
#include "engine/ClientConfig.h"
#include "engine/EngineFatal.h"
#include "engine/SshSession.h"
#include "model/TunModel.h"
#include "platform/AddressFamily.h"
#include "platform/ListenAddress.h"
#include "platform/ListenerSnapshot.h"
#include "platform/OpenFileLimit.h"
#include "platform/ProcFiles.h"
#include "platform/ProcListeners.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <unordered_set>

namespace {

CSshSession *SessionOf(const _TUNDATA *pEntry)
{
    return dynamic_cast<CSshSession *>(pEntry->pSession.get());
}

void Say(CSshSession *pSession, const QString &strLine)
{
    if (pSession)
        pSession->Print(strLine);
}

bool IsServer(const _TUNDATA *pEntry)
{
    return pEntry->nType == TUN_SERVER || pEntry->nType == TUN_CHAINED;
}

// A local or dynamic forward saved with listening port 0 lets the client choose
// the port, which it reports; a remote forward's port 0 is the server's business.
bool AsksForPort(const _TUNDATA *pChild)
{
    return (pChild->nTunnelType == FWD_LOCAL || pChild->nTunnelType == FWD_DYNAMIC) &&
           pChild->nTunnelPort.load() == 0;
}

// A chosen port belongs to the client that chose it. A server the user took
// down shows 0 again for its forwards and chained servers, so that the next
// connect asks its client anew; one that dropped keeps them, and its reconnect
// asks for the same ports. A chained server's own port was chosen by its
// parent's client and goes with that one, not with its own.
void ForgetChosenPorts(const std::vector<_TUNDATA *> &aChildren)
{
    for (_TUNDATA *pChild : aChildren) {
        if (pChild->GetState(TUNF_AUTOPORT)) {
            pChild->nTunnelPort.store(0);
            pChild->SetFlags(TUNF_TEXTSTALE);
        }
    }
}

bool IsListeningForward(const _TUNDATA *pChild)
{
    return pChild->nType == TUN_TUNNEL &&
           (pChild->nTunnelType == FWD_LOCAL || pChild->nTunnelType == FWD_DYNAMIC);
}

// As the client configuration asks: only a local forward may listen on every
// interface.
bool ListensOnAllInterfaces(const _TUNDATA *pChild)
{
    return pChild->nTunnelType == FWD_LOCAL && !pChild->bLocalhostOnly;
}

// A forward's failed mark belongs to the client that had it: once the server is
// down, its forwards show no state again.
void ClearForwardStates(const std::vector<_TUNDATA *> &aChildren)
{
    for (_TUNDATA *pChild : aChildren) {
        if (pChild->nType == TUN_TUNNEL)
            pChild->SetState(ST_IDLE);
    }
}

// A look at /proc costs a pass over every process's descriptors, far more than
// the rest of a keep-alive: one look serves every server of a keep-alive round.
// A connect looks afresh, since its client's listeners are new.
constexpr auto kSnapshotReuse = std::chrono::seconds(2);
constexpr auto kTablesReuse = std::chrono::seconds(1);

std::shared_ptr<const CListenerSnapshot> ListenerSnapshot(bool bFresh)
{
    static std::mutex s_lock;
    static std::shared_ptr<const CListenerSnapshot> s_pLatest;
    static std::chrono::steady_clock::time_point s_takenAt;
    // Held while reading: a worker that comes meanwhile takes the same look.
    std::lock_guard lock(s_lock);
    const auto now = std::chrono::steady_clock::now();
    if (bFresh || !s_pLatest || now - s_takenAt > kSnapshotReuse) {
        s_pLatest = std::make_shared<const CListenerSnapshot>(CListenerSnapshot::Read());
        s_takenAt = now;
    }
    return s_pLatest;
}

// The client may be connected while a forward of it does not work: its port was
// taken by another program (ssh then only warns), or the listener went away.
// Each local and dynamic forward must have a listener of this server's client;
// one that has none is marked failed, with one console line when it becomes so.
// The server itself stays connected. Under the session lock, after a connect
// and at every keep-alive; bFresh for a connect.
// At a keep-alive the listener tables alone tell whether anything changed: the
// very sockets that the last full look judged still listen on every forward's
// port. Only then are the processes' descriptors skipped.
// The listener tables of the moment: every server of a keep-alive round looks
// at the same reading instead of one of its own. Empty when they cannot be read.
std::shared_ptr<const std::vector<CProcListeners::CListener>> ListenerTables()
{
    static std::mutex s_lock;
    static std::shared_ptr<const std::vector<CProcListeners::CListener>> s_pLatest;
    static std::chrono::steady_clock::time_point s_takenAt;
    std::lock_guard lock(s_lock);
    const auto now = std::chrono::steady_clock::now();
    if (!s_pLatest || now - s_takenAt > kTablesReuse) {
        bool bRead = false;
        auto aListeners = CProcListeners::ReadListeners(&bRead);
        s_pLatest = bRead ? std::make_shared<const std::vector<CProcListeners::CListener>>(
                                std::move(aListeners))
                          : nullptr;
        s_takenAt = now;
    }
    return s_pLatest;
}

bool SameListenersAsBefore(CSshSession *pSession, const std::vector<_TUNDATA *> &aChildren)
{
    const std::shared_ptr<const std::vector<CProcListeners::CListener>> pListeners =
        ListenerTables();
    if (!pListeners)
        return false;
    const std::vector<CProcListeners::CListener> &aListeners = *pListeners;
    const std::map<uint16_t, std::vector<uint64_t>> &owned = pSession->OwnedListeners();
    return std::all_of(aChildren.begin(), aChildren.end(), [&](const _TUNDATA *pChild) {
        if (!IsListeningForward(pChild))
            return true;
        const auto nPort = static_cast<uint16_t>(pChild->nTunnelPort.load());
        const auto found = owned.find(nPort);
        return nPort != 0 && found != owned.end() &&
               found->second == CProcListeners::InodesOn(aListeners, nPort);
    });
}

// After a connect: the fresh listener tables and the sockets of the new
// client's own processes tell whether every forward listens in the client,
// without a walk over every process of the host. True (the forwards marked as
// working) when each does; false leaves them all to the full look, which names
// whoever holds a port.
bool EveryForwardListensInClient(CSshSession *pSession, const std::vector<_TUNDATA *> &aChildren)
{
    bool bRead = false;
    const std::vector<CProcListeners::CListener> aListeners = CProcListeners::ReadListeners(&bRead);
    std::unordered_set<uint64_t> aClientInodes;
    if (!bRead || !ProcFiles::ReadTreeSocketInodes(pSession->ClientPid(), aClientInodes))
        return false;
    std::map<uint16_t, std::vector<uint64_t>> owned;
    for (const _TUNDATA *pChild : aChildren) {
        if (!IsListeningForward(pChild))
            continue;
        const auto nPort = static_cast<uint16_t>(pChild->nTunnelPort.load());
        const unsigned nHeld = CProcListeners::FamiliesOf(aListeners, nPort, aClientInodes);
        if (nPort == 0 || nHeld == 0)
            return false;
        for (const unsigned nFamily : {kFamilyV4, kFamilyV6}) {
            if (!(nHeld & nFamily) &&
                IsListenAddressTaken(nFamily, ListensOnAllInterfaces(pChild), nPort))
                return false;
        }
        owned[nPort] = CProcListeners::InodesOn(aListeners, nPort);
    }
    pSession->OwnedListeners() = std::move(owned);
    for (_TUNDATA *pChild : aChildren) {
        if (IsListeningForward(pChild))
            pChild->SetState(ST_IDLE);
    }
    return true;
}

void CheckForwards(CSshSession *pSession, const std::vector<_TUNDATA *> &aChildren, bool bFresh)
{
    if (std::none_of(aChildren.begin(), aChildren.end(), IsListeningForward))
        return;
    if (bFresh) {
        pSession->OwnedListeners().clear();
        if (EveryForwardListensInClient(pSession, aChildren))
            return;
    } else if (SameListenersAsBefore(pSession, aChildren)) {
        return;
    }
    const std::shared_ptr<const CListenerSnapshot> pSnapshot = ListenerSnapshot(bFresh);
    const CListenerSnapshot &snapshot = *pSnapshot;
    if (!snapshot.TablesRead())
        return; // without the kernel's tables every forward would look missing
    for (_TUNDATA *pChild : aChildren) {
        if (!IsListeningForward(pChild))
            continue;
        const auto nPort = static_cast<uint16_t>(pChild->nTunnelPort.load());
        // Without a port the user cannot reach the forward, whether or not the
        // client listens somewhere.
        const QString strProblem =
            nPort == 0 ? QStringLiteral("Forward %1 has no port: the client reported none\r\n")
                             .arg(CTunModel::GetText(pChild))
                       : CListenerSnapshot::ProblemLine(
                             nPort, snapshot.CheckForward(nPort, pSession->ClientPid(),
                                                          ListensOnAllInterfaces(pChild)));
        // The verdict, working or failed, stands while the same sockets listen
        // on the port: a failed forward costs no walk over every process at
        // each keep-alive.
        if (nPort != 0)
            pSession->OwnedListeners()[nPort] = snapshot.InodesOn(nPort);
        if (strProblem.isEmpty()) {
            pChild->SetState(ST_IDLE);
        } else {
            if (pChild->GetState() != ST_FAILED) {
                Say(pSession, strProblem);
                pChild->SetState(ST_FAILED, strProblem.trimmed());
            }
        }
    }
}

// A chained server is reached at localhost, on the port of its parent's
// forward. Whatever listens there gets its login, so it is connected only
// through its parent's own client: the parent is connected, and every listener
// on that port is the parent client's. Otherwise the console line that says
// why, naming the holder, is returned.
std::optional<QString> WhyNotThroughParent(const _TUNDATA *pEntry)
{
    const _TUNDATA *pParent = pEntry->pParent;
    CSshSession *pParentSession = pParent ? SessionOf(pParent) : nullptr;
    const QString strParent = pParent ? CTunModel::GetText(pParent) : QString();
    pid_t pidParentClient = 0;
    if (pParentSession && pParent->GetState() == ST_CONNECTED) {
        std::lock_guard lock(*pParentSession);
        if (pParentSession->HasLiveChild())
            pidParentClient = pParentSession->ClientPid();
    }
    if (pidParentClient <= 0)
        return QStringLiteral("Not connected: its parent server %1 is not connected\r\n")
            .arg(strParent);
    const auto nPort = static_cast<uint16_t>(pEntry->nTunnelPort.load());
    if (nPort == 0)
        return QStringLiteral("Not connected: the client of %1 reported no port to reach it "
                              "through\r\n")
            .arg(strParent);
    const CListenerSnapshot snapshot = CListenerSnapshot::Read();
    if (!snapshot.TablesRead())
        return QStringLiteral("Not connected: the listeners on port %1 cannot be read, so it "
                              "cannot be told who would take the login\r\n")
            .arg(nPort);
    const ForwardListener listener = snapshot.CheckSole(nPort, pidParentClient);
    switch (listener.kind) {
    case ForwardListener::Kind::Owned:
        return std::nullopt;
    case ForwardListener::Kind::Missing:
        return QStringLiteral("Not connected: nothing listens on port %1, the forward of %2\r\n")
            .arg(QString::number(nPort), strParent);
    case ForwardListener::Kind::HeldByOther:
        break;
    }
    if (listener.pidHolder <= 0 || listener.strHolderName.isEmpty())
        return QStringLiteral("Not connected: port %1 is held by another program, not by the "
                              "client of %2\r\n")
            .arg(QString::number(nPort), strParent);
    // One arg() call: a name holding "%3" must not be filled in again.
    return QStringLiteral("Not connected: port %1 is held by %2 (pid %3), not by the client of "
                          "%4\r\n")
        .arg(QString::number(nPort), listener.strHolderName, QString::number(listener.pidHolder),
             strParent);
}

// Steps 6 to 10 of a server's connect, under the session lock.
void LaunchAndVerify(CSshSession *pSession, _TUNDATA *pEntry, const QString &strConfigPath,
                     bool bDynamic, const std::vector<_TUNDATA *> &aChildren)
{
    try {
        const QString strPrompt = CSshSession::PasswordPrompt(pEntry->strUser, pEntry->strHost);
        const QString strAlias = CSshSession::HostAlias(pEntry->strHost);
        if (!pSession->Launch(strConfigPath, strAlias, strPrompt, pSession->Console()) ||
            !pSession->SftpInit()) {
            pEntry->SetState(ST_FAILED);
            pSession->Stop();
            return;
        }
        pSession->LoginProven();
        if (bDynamic) {
            for (const QString &strReport : pSession->Reports().Snapshot())
                Say(pSession, strReport + QStringLiteral("\r\n"));
            // The configuration has one line per child in this order, and the
            // client reports the dynamic forwards in the order of their lines.
            int nDynamic = 0;
            for (_TUNDATA *pChild : aChildren) {
                if (!AsksForPort(pChild))
                    continue;
                const uint32_t nPort =
                    pChild->nTunnelType == FWD_DYNAMIC
                        ? pSession->Reports().FindDynamicPort(nDynamic++)
                        : pSession->Reports().FindAssignedPort(pChild->strHost, pChild->nPort);
                pChild->nTunnelPort.store(nPort & 0xffff); // before the stale bit
                pChild->SetFlags(TUNF_AUTOPORT | TUNF_TEXTSTALE);
            }
        }
        ClearForwardStates(aChildren);
        CheckForwards(pSession, aChildren, true);
        pEntry->SetState(ST_CONNECTED);
    } catch (const CEngineFatal &) {
        // Its text is on the console already.
        pEntry->SetState(ST_FAILED);
        pSession->Stop();
    } catch (...) {
        pEntry->SetState(ST_FAILED);
        Say(pSession, QStringLiteral("Unexpected throw or out of memory\r\n"));
        pSession->Stop();
    }
}

void ConnectServer(CMyWorkerThread *pWorker, _TUNDATA *pEntry)
{
    CSshSession *pSession = SessionOf(pEntry);
    const std::vector<_TUNDATA *> aChildren = CTunModel::Children(pEntry);
    // One name per connect: a worker's thread serves many connects in turn.
    static std::atomic<uint64_t> s_nConnects{0};
    const QString strPipeName = QStringLiteral("Velmora_%1_%2").arg(::getpid()).arg(++s_nConnects);

    QString strError;
    const QString strText = BuildConfigText(pEntry, strPipeName, &strError);
    const std::optional<QString> strNotThroughParent =
        pSession && pEntry->nType == TUN_CHAINED && !strText.isEmpty() ? WhyNotThroughParent(pEntry)
                                                                       : std::nullopt;
    QString strConfigPath;
    if (!pSession) {
        pEntry->SetState(ST_FAILED);
    } else if (strNotThroughParent) {
        Say(pSession, *strNotThroughParent);
        pEntry->SetState(ST_FAILED, strNotThroughParent->trimmed());
    } else if (strText.isEmpty()) {
        Say(pSession, strError);
        pEntry->SetState(ST_FAILED);
    } else if (!WriteConfigFile(strText, strConfigPath)) {
        // Without its configuration the client would connect somewhere else, if at
        // all: it is not started.
        Say(pSession, QStringLiteral("Cannot write the ssh configuration file: %1\r\n")
                          .arg(OpenFileErrorText(errno)));
        pEntry->SetState(ST_FAILED);
    } else {
        bool bDynamic = false;
        {
            std::lock_guard lock(*pSession);
            if (pSession->HasLiveChild()) {
                // Another worker connected this server while this one waited for
                // the lock: it stays as it is, with no second client.
                pEntry->SetState(ST_CONNECTED);
            } else {
                pSession->Stop(); // a client that ended meanwhile is reaped first
                for (const _TUNDATA *pChild : aChildren)
                    bDynamic = bDynamic || AsksForPort(pChild);
                if (bDynamic) {
                    pSession->Reports().Clear();
                    pSession->OpenPortReport(strPipeName); // no channel: no reports
                }
                LaunchAndVerify(pSession, pEntry, strConfigPath, bDynamic, aChildren);
                // Under the lock: a disconnect waiting for it stops the same channel.
                if (bDynamic)
                    pSession->ClosePortReport();
            }
        }
        QFile::remove(strConfigPath);
    }

    // Chained servers follow (those a reconnect brings back, see FollowsParent);
    // each one goes through its parent's forward only, so it fails at once when
    // its parent did not connect.
    for (_TUNDATA *pChild : aChildren) {
        CSshSession *pChildSession = SessionOf(pChild);
        if (pChild->nType == TUN_CHAINED && pChildSession && pChildSession->FollowsParent()) {
            pChild->SetState(ST_BUSY);
            DoConnect(pWorker, pChild);
        }
    }
}

void DisconnectServer(CMyWorkerThread *pWorker, _TUNDATA *pEntry)
{
    const std::vector<_TUNDATA *> aChildren = CTunModel::Children(pEntry);
    for (_TUNDATA *pChild : aChildren) {
        if (pChild->nType == TUN_CHAINED) {
            pChild->SetState(ST_BUSY);
            DoDisconnect(pWorker, pChild);
        }
    }
    // The chosen ports are forgotten once the client is gone, under the lock: a
    // connect that held the lock meanwhile may have stored new ones.
    CSshSession *pSession = SessionOf(pEntry);
    std::unique_lock<CSshSession> lock;
    if (pSession) {
        lock = std::unique_lock(*pSession);
        pSession->Stop();
        Say(pSession, QStringLiteral("Closed\r\n"));
    }
    ForgetChosenPorts(aChildren);
    ClearForwardStates(aChildren);
    pEntry->SetState(ST_DISCONNECTED);
}

void TestServer(CMyWorkerThread *pWorker, _TUNDATA *pEntry)
{
    if (CSshSession *pSession = SessionOf(pEntry)) {
        std::lock_guard lock(*pSession);
        try {
            if (pSession->HasChild()) {
                // What the client left running (its ssh) may still answer for it,
                // but with the client the session has ended.
                const int nLimitMs = pSession->TakeKeepAliveLimitMs();
                if (!pSession->HasLiveChild())
                    pSession->Fatal("The ssh client has ended");
                pSession->SftpRealPath(QStringLiteral("."), nLimitMs);
                Say(pSession, QStringLiteral("Tested\r\n"));
                CheckForwards(pSession, CTunModel::Children(pEntry), false);
            }
        } catch (const CEngineFatal &) {
            pEntry->SetState(ST_FAILED);
            ClearForwardStates(CTunModel::Children(pEntry));
            // Its client has ended or its link is dead: no reason to wait for it.
            pSession->Stop(0);
        } catch (...) {
            pEntry->SetState(ST_FAILED);
            ClearForwardStates(CTunModel::Children(pEntry));
            Say(pSession, QStringLiteral("Unexpected throw or out of memory\r\n"));
            pSession->Stop(0);
        }
    }
    for (_TUNDATA *pChild : CTunModel::Children(pEntry)) {
        if (pChild->nType == TUN_CHAINED && pChild->GetState() == ST_CONNECTED)
            DoTest(pWorker, pChild);
    }
}

} // namespace

int DoConnect(CMyWorkerThread *pWorker, _TUNDATA *pEntry)
{
    if (pEntry->nType == TUN_INTERNET) {
        for (_TUNDATA *pChild : CTunModel::Children(pEntry)) {
            if (pChild->GetState() == ST_CONNECTED)
                continue;
            pChild->SetState(ST_BUSY);
            DoConnect(pWorker, pChild);
        }
        pEntry->SetState(ST_IDLE);
    } else if (IsServer(pEntry)) {
        ConnectServer(pWorker, pEntry);
    }
    return 0;
}

int DoDisconnect(CMyWorkerThread *pWorker, _TUNDATA *pEntry)
{
    if (pEntry->nType == TUN_INTERNET) {
        for (_TUNDATA *pChild : CTunModel::Children(pEntry)) {
            pChild->SetState(ST_BUSY);
            DoDisconnect(pWorker, pChild);
        }
        pEntry->SetState(ST_IDLE);
    } else if (IsServer(pEntry)) {
        DisconnectServer(pWorker, pEntry);
    }
    return 0;
}

int DoTest(CMyWorkerThread *pWorker, _TUNDATA *pEntry)
{
    if (pEntry->nType == TUN_INTERNET) {
        for (_TUNDATA *pChild : CTunModel::Children(pEntry))
            DoTest(pWorker, pChild);
        pEntry->SetState(ST_IDLE);
    } else if (IsServer(pEntry)) {
        TestServer(pWorker, pEntry);
    }
    return 0;
}

void AbandonSessions(_TUNDATA *pEntry)
{
    if (!pEntry)
        return;
    if (pEntry->pSession)
        pEntry->pSession->Abandon();
    for (_TUNDATA *pChild : CTunModel::Children(pEntry))
        AbandonSessions(pChild);
}
