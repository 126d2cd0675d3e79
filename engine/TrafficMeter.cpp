/*
 * Answers how many connections a forward has open and how many bytes went each way, from a meter
 * kept per server in m_meters. A query looks up its server's meter; when that is due, one pass
 * rereads the due servers of the whole tree, so queries for their other forwards are then met from
 * memory. The pass gathers clients and ports first, reads the system once, then shares the
 * connections out by port.
 */
#include "engine/TrafficMeter.h"

#include "engine/SshSession.h"
#include "model/TunModel.h"
#include "platform/ProcFiles.h"

#include <unordered_set>
#include <vector>

namespace {

// Figures answers by this test and RefreshDue collects ports by it, so a forward that gets an
// answer also has its port read.
bool IsCountedForward(const _TUNDATA *pEntry)
{
    return CTunModel::IsTunnel(pEntry) &&
           (pEntry->nTunnelType == FWD_LOCAL || pEntry->nTunnelType == FWD_DYNAMIC);
}

} // namespace

CTrafficMeter::CFigures CTrafficMeter::Figures(const _TUNDATA *pForward)
{
    const _TUNDATA *pServer = pForward ? pForward->pParent : nullptr;
    if (!IsCountedForward(pForward) || !CTunModel::IsServer(pServer))
        return {};
    CServerMeter *pMeter = MeterOf(pServer);
    if (!pMeter)
        return {};
    if (IsDue(*pMeter))
        RefreshDue(pServer);
    // A failed read leaves the timer invalid, which also makes the meter due, so the next query
    // tries again at once.
    if (!pMeter->lastRead.isValid())
        return {}; // the kernel or /proc did not answer
    const CForwardTraffic::CFigures figures =
        pMeter->traffic.Figures(static_cast<uint16_t>(pForward->nTunnelPort.load()));
    return {true, figures.nOpen, figures.nBytesSent, figures.nBytesReceived};
}

CTrafficMeter::CServerMeter *CTrafficMeter::MeterOf(const _TUNDATA *pServer)
{
    if (pServer->GetState() != ST_CONNECTED)
        return nullptr;
    auto *pSession = dynamic_cast<CSshSession *>(pServer->pSession.get());
    const pid_t pidClient = pSession ? pSession->ClientPidNow() : 0;
    if (pidClient <= 0)
        return nullptr;
    CServerMeter &meter = m_meters[pServer->nId];
    // A new client counts from its own start.
    if (meter.pidClient != pidClient) {
        // The fresh meter's timer is invalid, so the new client's figures are read on this query
        // even if the old ones were recent.
        meter = CServerMeter();
        meter.pidClient = pidClient;
    }
    return &meter;
}

bool CTrafficMeter::IsDue(const CServerMeter &meter)
{
    return !meter.lastRead.isValid() || meter.lastRead.elapsed() >= kMinReadIntervalMs;
}

void CTrafficMeter::RefreshDue(const _TUNDATA *pAnyEntry)
{
    const _TUNDATA *pTop = pAnyEntry;
    while (pTop->pParent)
        pTop = pTop->pParent;
    std::vector<const _TUNDATA *> aServers;
    std::vector<const _TUNDATA *> aLeft{pTop};
    while (!aLeft.empty()) {
        const _TUNDATA *pEntry = aLeft.back();
        aLeft.pop_back();
        if (CTunModel::IsServer(pEntry))
            aServers.push_back(pEntry);
        // Children are followed under entries of every type, so servers nested below other servers
        // are found too.
        aLeft.insert(aLeft.end(), pEntry->aChildren.begin(), pEntry->aChildren.end());
    }
    struct CDue
    {
        // Points into m_meters: unordered_map elements keep their address when others are
        // inserted, and the pruning below erases only servers outside the tree, never one listed
        // here.
        CServerMeter *pMeter;
        std::unordered_set<uint16_t> ports;
    };
    std::vector<CDue> aDue;
    std::vector<pid_t> aClients;
    std::vector<uint16_t> aAllPorts;
    std::unordered_set<uint64_t> aServerIds;
    for (const _TUNDATA *pServer : aServers) {
        // Noted before the checks that skip a server, so one that is disconnected or not yet due
        // keeps its meter.
        aServerIds.insert(pServer->nId);
        CServerMeter *pMeter = MeterOf(pServer);
        if (!pMeter || !IsDue(*pMeter))
            continue;
        CDue due{pMeter, {}};
        for (const _TUNDATA *pChild : CTunModel::Children(pServer)) {
            if (IsCountedForward(pChild) && pChild->nTunnelPort.load() != 0)
                due.ports.insert(static_cast<uint16_t>(pChild->nTunnelPort.load()));
        }
        aAllPorts.insert(aAllPorts.end(), due.ports.begin(), due.ports.end());
        aClients.push_back(pMeter->pidClient);
        aDue.push_back(std::move(due));
    }
    // Servers that left the tree leave their meters too.
    std::erase_if(m_meters, [&](const auto &entry) { return !aServerIds.count(entry.first); });

    std::vector<std::unordered_set<uint64_t>> aInodes;
    std::vector<SockDiag::CTcpConnection> aConnections;
    if (aDue.empty())
        return;
    if (!ProcFiles::ReadTreesSocketInodes(aClients, aInodes) ||
        !CForwardTraffic::ReadConnections(aAllPorts, aConnections)) {
        // Figures that could not be read are not shown as if they were current.
        for (CDue &due : aDue)
            due.pMeter->lastRead.invalidate();
        return;
    }
    // aDue and aClients were filled together, so index i means the same server in aDue and
    // aInodes. With ports {8080} for one server and {1080} for another, a connection on local port
    // 1080 reaches only the second.
    for (size_t i = 0; i < aDue.size(); ++i) {
        std::vector<SockDiag::CTcpConnection> aOwn;
        for (const SockDiag::CTcpConnection &connection : aConnections) {
            if (aDue[i].ports.count(connection.nLocalPort))
                aOwn.push_back(connection);
        }
        try {
            aDue[i].pMeter->traffic.Take(aOwn, aInodes[i]);
        } catch (...) {
            continue; // out of memory: the figures stay as they were, and due
        }
        aDue[i].pMeter->lastRead.start();
    }
}
