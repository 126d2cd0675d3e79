#include "engine/TrafficMeter.h"

#include "engine/SshSession.h"
#include "model/TunModel.h"
#include "platform/ProcFiles.h"

#include <unordered_set>
#include <vector>

namespace {

bool IsCountedForward(const _TUNDATA *pEntry)
{
    return CTunModel::IsTunnel(pEntry) &&
           (pEntry->nTunnelType == FWD_LOCAL || pEntry->nTunnelType == FWD_DYNAMIC);
}

} // namespace

CTrafficMeter::CFigures CTrafficMeter::Figures(const _TUNDATA *pForward)
{
    const _TUNDATA *pServer = pForward ? pForward->pParent : nullptr;
    if (!IsCountedForward(pForward) || !CTunModel::IsServer(pServer) ||
        pServer->GetState() != ST_CONNECTED)
        return {};
    auto *pSession = dynamic_cast<CSshSession *>(pServer->pSession.get());
    const pid_t pidClient = pSession ? pSession->ClientPidNow() : 0;
    if (pidClient <= 0)
        return {};
    CServerMeter &meter = m_meters[pServer->nId];
    // A new client counts from its own start.
    if (meter.pidClient != pidClient) {
        meter = CServerMeter();
        meter.pidClient = pidClient;
    }
    if ((!meter.lastRead.isValid() || meter.lastRead.elapsed() >= kMinReadIntervalMs) &&
        !Refresh(pServer, meter))
        return {};
    const CForwardTraffic::CFigures figures =
        meter.traffic.Figures(static_cast<uint16_t>(pForward->nTunnelPort.load()));
    return {true, figures.nOpen, figures.nBytesSent, figures.nBytesReceived};
}

bool CTrafficMeter::Refresh(const _TUNDATA *pServer, CServerMeter &meter)
{
    std::vector<uint16_t> aPorts;
    for (const _TUNDATA *pChild : CTunModel::Children(pServer)) {
        if (IsCountedForward(pChild) && pChild->nTunnelPort.load() != 0)
            aPorts.push_back(static_cast<uint16_t>(pChild->nTunnelPort.load()));
    }
    std::unordered_set<uint64_t> aInodes;
    if (!ProcFiles::ReadTreeSocketInodes(meter.pidClient, aInodes) ||
        !meter.traffic.Update(aPorts, aInodes))
        return false;
    meter.lastRead.start();
    return true;
}
