/*
 * Reads the live tree of a document into JSON. Build walks the servers as one flat list and adds
 * to each object from ServerJson its array of forwards; the parent and depth values let a reader
 * rebuild the nesting. The state comes from the entry itself, while time, reason and detail come
 * from the last change the host has told, and they are joined only when both agree. Missing times,
 * reasons and figures are written as null, but retryAt is left out unless the server is waiting.
 */
#include "control/StatusBuilder.h"

#include "control/ControlRequest.h"
#include "engine/StateChange.h"
#include "engine/TunDocument.h"

#include <QFileInfo>
#include <QJsonArray>

namespace StatusBuilder {

namespace {

// Counts the servers above this one and stops at the first ancestor that is not a server, so an
// entry directly below the internet entry has depth 0.
int Depth(const _TUNDATA *pServer)
{
    int nDepth = 0;
    for (const _TUNDATA *pUp = pServer->pParent; CTunModel::IsServer(pUp); pUp = pUp->pParent)
        ++nDepth;
    return nDepth;
}

QJsonValue TextOrNull(const QString &strText)
{
    return strText.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(strText);
}

QJsonObject ForwardJson(CTunDocument &document, const _TUNDATA *pForward)
{
    const CTrafficMeter::CFigures figures = document.Traffic().Figures(pForward);
    // Null keeps "not counted" apart from a true zero. JSON numbers are doubles here, exact for
    // counts up to 2^53.
    const auto Figure = [&](uint64_t nValue) {
        return figures.bCounted ? QJsonValue(double(nValue)) : QJsonValue(QJsonValue::Null);
    };
    return {
        {QStringLiteral("label"), CTunModel::GetText(pForward)},
        {QStringLiteral("type"), ForwardType(pForward->nTunnelType)},
        {QStringLiteral("port"), double(pForward->nTunnelPort.load())},
        {QStringLiteral("chosen"), pForward->GetState(TUNF_AUTOPORT) != 0},
        {QStringLiteral("state"), ForwardState(pForward)},
        {QStringLiteral("counted"), figures.bCounted},
        {QStringLiteral("open"), Figure(figures.nOpen)},
        {QStringLiteral("bytesSent"), Figure(figures.nBytesSent)},
        {QStringLiteral("bytesReceived"), Figure(figures.nBytesReceived)},
    };
}

} // namespace

QString ForwardType(int32_t nTunnelType)
{
    switch (nTunnelType) {
    case FWD_REMOTE:
        return QStringLiteral("remote");
    case FWD_DYNAMIC:
        return QStringLiteral("dynamic");
    default:
        return QStringLiteral("local");
    }
}

QString ForwardState(const _TUNDATA *pForward)
{
    // The failure is looked at first: a forward can have failed while its server is still
    // connected, and would otherwise be told as listening.
    if (pForward->GetState() == ST_FAILED)
        return QStringLiteral("failed");
    const _TUNDATA *pServer = pForward->pParent;
    return pServer && pServer->GetState() == ST_CONNECTED ? QStringLiteral("listening")
                                                          : QStringLiteral("idle");
}

QString EntryKind(const _TUNDATA *pEntry)
{
    switch (pEntry->nType) {
    case TUN_SERVER:
        return QStringLiteral("server");
    case TUN_CHAINED:
        return QStringLiteral("chained");
    case TUN_TUNNEL:
        return QStringLiteral("forward");
    default:
        return QStringLiteral("internet");
    }
}

QJsonValue Time(const QDateTime &at)
{
    // Qt prints a plain local time without its offset, so the time is first converted to a fixed
    // offset; the text then ends as in "14:03:07.250+02:00" and can be read in another time zone.
    return at.isValid()
               ? QJsonValue(at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs))
               : QJsonValue(QJsonValue::Null);
}

QJsonObject ServerJson(CTunDocument &document, const _TUNDATA *pServer)
{
    // The state is read once, so that the comparison, the "state" value and the retry test below
    // all speak of the same state even if it changes meanwhile.
    const uint32_t nState = pServer->GetState();
    // The host tells a change on its own thread, after the worker made it: a
    // change not told yet has no time or reason here.
    const CStateChange *pChange = document.Host().LastChange(pServer);
    // For example, a server that is already connected while the last told change led to waiting
    // gets null for since, reason and detail, not those of the old wait.
    if (pChange && pChange->nNew != nState)
        pChange = nullptr;
    const _TUNDATA *pParent = pServer->pParent;
    QJsonObject server{
        {QStringLiteral("label"), CTunModel::GetText(pServer)},
        {QStringLiteral("type"), EntryKind(pServer)},
        {QStringLiteral("parent"), CTunModel::IsServer(pParent)
                                       ? QJsonValue(CTunModel::GetText(pParent))
                                       : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("depth"), Depth(pServer)},
        {QStringLiteral("user"), pServer->strUser},
        {QStringLiteral("host"), pServer->strHost},
        {QStringLiteral("port"), double(pServer->nPort)},
        {QStringLiteral("state"), CTunModel::StateName(nState)},
        {QStringLiteral("since"), pChange ? Time(pChange->at) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reason"),
         pChange ? QJsonValue(ReasonName(pChange->reason)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("detail"),
         pChange ? TextOrNull(pChange->strDetail) : QJsonValue(QJsonValue::Null)},
    };
    if (nState == ST_WAITING && pChange && pChange->retryAt.isValid())
        server.insert(QStringLiteral("retryAt"), Time(pChange->retryAt));
    return server;
}

QJsonObject Build(CTunDocument &document)
{
    QJsonArray aServers;
    if (const _TUNDATA *pInternet = document.Internet()) {
        for (const _TUNDATA *pServer : CTunModel::ServersBelow(pInternet)) {
            QJsonObject server = ServerJson(document, pServer);
            QJsonArray aForwards;
            for (const _TUNDATA *pChild : CTunModel::Children(pServer)) {
                // Chained servers among the children are skipped here, as they have their own
                // objects in the flat list.
                if (CTunModel::IsTunnel(pChild))
                    aForwards.append(ForwardJson(document, pChild));
            }
            // The forwards go in before the append, because the array takes a copy of the object.
            server.insert(QStringLiteral("forwards"), aForwards);
            aServers.append(server);
        }
    }
    // The absolute path means the same to a reader that runs in another working directory.
    return {
        {QStringLiteral("version"), CControlRequest::kVersion},
        {QStringLiteral("file"),
         document.PathName().isEmpty()
             ? QJsonValue(QJsonValue::Null)
             : QJsonValue(QFileInfo(document.PathName()).absoluteFilePath())},
        {QStringLiteral("servers"), aServers},
    };
}

} // namespace StatusBuilder
