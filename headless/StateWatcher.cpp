#include "headless/StateWatcher.h"

#include "headless/LineWriter.h"
#include "model/TunModel.h"

#include <algorithm>

QString CStateWatcher::StateName(uint32_t nState)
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

void CStateWatcher::Watch(_TUNDATA *pServer)
{
    m_aWatched.push_back({pServer, pServer->GetState()});
}

void CStateWatcher::Poll()
{
    for (Watched &watched : m_aWatched) {
        const uint32_t nState = watched.pServer->GetState();
        if (nState != watched.nShown) {
            watched.nShown = nState;
            Print(watched.pServer, nState);
        }
    }
}

void CStateWatcher::PrintAll()
{
    for (Watched &watched : m_aWatched) {
        watched.nShown = watched.pServer->GetState();
        Print(watched.pServer, watched.nShown);
    }
}

bool CStateWatcher::AllConnected() const
{
    return std::all_of(m_aWatched.begin(), m_aWatched.end(),
                       [](const Watched &watched) { return watched.nShown == ST_CONNECTED; });
}

void CStateWatcher::Print(const _TUNDATA *pServer, uint32_t nState)
{
    m_out.WriteLine(CTunModel::GetText(pServer) + QStringLiteral(": ") + StateName(nState));
}
