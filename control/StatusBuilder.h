#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>

class CTunDocument;
struct _TUNDATA;

// The status of a document as the control interface tells it (version 1): every
// server and chained server in tree order, each with its forwards and their
// live figures. Read on the document's thread; reading the figures may look at
// the clients' processes (at most once a second per server, see CTrafficMeter).
namespace StatusBuilder {

QJsonObject Build(CTunDocument &document);

// One server's object, without its forwards.
QJsonObject ServerJson(CTunDocument &document, const _TUNDATA *pServer);
// "listening" (its server is connected and no check found it failed; a remote
// forward listens on the server), "failed", or "idle".
QString ForwardState(const _TUNDATA *pForward);
// "local", "remote" or "dynamic".
QString ForwardType(int32_t nTunnelType);
// "server" or "chained", "forward", "internet".
QString EntryKind(const _TUNDATA *pEntry);
// ISO 8601 with milliseconds and the offset from UTC; null for an invalid time.
QJsonValue Time(const QDateTime &at);

} // namespace StatusBuilder
