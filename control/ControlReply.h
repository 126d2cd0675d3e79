#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The replies of the control interface: one JSON object per line, each with
// "version": 1. A reply is a result (status, a change's outcome, a watch's
// events) or an error object {"version":1,"error":{"kind":...,"message":...,
// "candidates":[...]}}.
namespace ControlReply {

// The kinds of error; each changes nothing.
enum class EError
{
    BadRequest,    // malformed, oversized, unknown or wrongly typed
    UnknownName,   // a name matches no server (candidates: every server)
    AmbiguousName, // a name is the prefix of several servers (candidates: those)
    Unavailable,   // the document is gone (Velmora is ending)
};

QString ErrorKindName(EError kind);

QJsonObject Error(EError kind, const QString &strMessage, const QStringList &aCandidates = {});
bool IsError(const QJsonObject &reply);
// The error's message; empty for a result.
QString ErrorMessage(const QJsonObject &reply);

// The object as one line of compact JSON, its newline included.
QByteArray Line(const QJsonObject &reply);

} // namespace ControlReply
