/*
 * Turns one state change of a server or a forward into the JSON object of a "state" event.
 * FromChange filters the entry, names the old and new state in the way that fits its kind, and
 * adds the reason and times.
 */
#include "control/ControlEvent.h"

#include "control/ControlRequest.h"
#include "control/StatusBuilder.h"
#include "engine/StateChange.h"
#include "model/TunModel.h"

namespace ControlEvent {

namespace {

// A forward shows failed, or else listening while its server is connected.
QString ForwardStateName(const _TUNDATA *pForward, uint32_t nState)
{
    // Only a failure is read from nState. Otherwise the server's state at this moment decides, so
    // a forward leaving ST_FAILED goes from "failed" to "listening" if its server is connected,
    // and to "idle" if not or if it has no server.
    if (nState == ST_FAILED)
        return QStringLiteral("failed");
    const _TUNDATA *pServer = pForward->pParent;
    return pServer && pServer->GetState() == ST_CONNECTED ? QStringLiteral("listening")
                                                          : QStringLiteral("idle");
}

} // namespace

std::optional<QJsonObject> FromChange(const CStateChange &change)
{
    const _TUNDATA *pEntry = change.pEntry;
    // A change without an entry, or of another kind of entry, makes no event.
    if (!pEntry || (!CTunModel::IsServer(pEntry) && !CTunModel::IsTunnel(pEntry)))
        return std::nullopt;
    const bool bForward = CTunModel::IsTunnel(pEntry);
    const auto StateName = [&](uint32_t nState) {
        return bForward ? ForwardStateName(pEntry, nState) : CTunModel::StateName(nState);
    };
    // The keys are the same for servers and forwards: "server" is null for a server, and an empty
    // detail becomes null instead of being left out.
    return QJsonObject{
        {QStringLiteral("version"), CControlRequest::kVersion},
        {QStringLiteral("event"), QStringLiteral("state")},
        {QStringLiteral("type"), StatusBuilder::EntryKind(pEntry)},
        {QStringLiteral("label"), CTunModel::GetText(pEntry)},
        {QStringLiteral("server"), bForward && pEntry->pParent
                                       ? QJsonValue(CTunModel::GetText(pEntry->pParent))
                                       : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("old"), StateName(change.nOld)},
        {QStringLiteral("new"), StateName(change.nNew)},
        {QStringLiteral("reason"), ReasonName(change.reason)},
        {QStringLiteral("detail"),
         change.strDetail.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(change.strDetail)},
        {QStringLiteral("at"), StatusBuilder::Time(change.at)},
        {QStringLiteral("retryAt"), StatusBuilder::Time(change.retryAt)},
    };
}

} // namespace ControlEvent
