/*
 * Keeps the state last shown for each watched server, prints a line when a told state differs from
 * it, and judges from these values whether all are connected.
 */
#include "headless/StateWatcher.h"

#include "headless/LineWriter.h"
#include "model/TunModel.h"

#include <algorithm>

void CStateWatcher::Watch(_TUNDATA *pServer)
{
    m_aWatched.push_back({pServer, pServer->GetState()});
}

void CStateWatcher::Tell(const CStateChange &change)
{
    for (Watched &watched : m_aWatched) {
        if (watched.pServer == change.pEntry && watched.nShown != change.nNew) {
            watched.nShown = change.nNew;
            Print(watched.pServer, change.nNew);
        }
    }
}

void CStateWatcher::PrintAll()
{
    for (Watched &watched : m_aWatched) {
        // Storing the state here keeps a late Tell of the same state silent.
        watched.nShown = watched.pServer->GetState();
        Print(watched.pServer, watched.nShown);
    }
}

bool CStateWatcher::AllConnected() const
{
    // With no server watched this is true.
    return std::all_of(m_aWatched.begin(), m_aWatched.end(),
                       [](const Watched &watched) { return watched.nShown == ST_CONNECTED; });
}

void CStateWatcher::Print(const _TUNDATA *pServer, uint32_t nState)
{
    m_out.WriteLine(CTunModel::GetText(pServer) + QStringLiteral(": ") +
                    CTunModel::StateName(nState));
}
