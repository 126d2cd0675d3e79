/*
 * Boils the servers' states down to one look and a tool tip text, keeping nothing between calls;
 * the look then picks an image by using a state's value as the index.
 */
#include "app/TraySummary.h"

#include "model/TunModel.h"

#include <QStringList>

#include <algorithm>

namespace {

// A tool tip longer than this is cut by some tray hosts anyway; the rest is
// counted instead of listed.
constexpr size_t kListedServers = 20;

bool IsDown(uint32_t nState)
{
    return nState == ST_FAILED || nState == ST_WAITING;
}

} // namespace

CTraySummary CTraySummary::Of(const std::vector<_TUNDATA *> &aServers)
{
    CTraySummary summary;
    const auto nConnected = std::count_if(aServers.begin(), aServers.end(), [](const _TUNDATA *p) {
        return p->GetState() == ST_CONNECTED;
    });
    const bool bAnyDown = std::any_of(aServers.begin(), aServers.end(),
                                      [](const _TUNDATA *p) { return IsDown(p->GetState()); });
    // With three servers, two connected and one disconnected, 2 < 3 gives SomeDown; a single
    // failed server gives it too, with none connected. An empty list meets neither condition and
    // stays NoneConnected.
    if (bAnyDown || (nConnected > 0 && size_t(nConnected) < aServers.size()))
        summary.look = ELook::SomeDown;
    else if (nConnected > 0)
        summary.look = ELook::AllConnected;

    QStringList aLines{QStringLiteral("Velmora")};
    if (aServers.empty())
        aLines << QStringLiteral("No servers");
    for (size_t i = 0; i < std::min(aServers.size(), kListedServers); ++i) {
        aLines << CTunModel::GetText(aServers[i]) + QStringLiteral(": ") +
                      CTunModel::StateName(aServers[i]->GetState());
    }
    // 23 servers give 20 lines and then "and 3 more"; exactly 20 get no such line.
    if (aServers.size() > kListedServers)
        aLines << QStringLiteral("and %1 more").arg(aServers.size() - kListedServers);
    summary.strToolTip = aLines.join(u'\n');
    return summary;
}

int CTraySummary::StateImage(ELook look)
{
    switch (look) {
    case ELook::AllConnected:
        return ST_CONNECTED;
    case ELook::SomeDown:
        return ST_FAILED;
    case ELook::NoneConnected:
        break;
    }
    return ST_DISCONNECTED;
}
