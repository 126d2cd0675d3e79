/*
 * Builds the error replies, reads them back and turns any reply into the line to send. Writer and
 * reader share nothing but the key names, so a key changed in Error must change in IsError and
 * ErrorMessage too. A reply counts as an error by its "error" key alone, so a result must not use
 * that key at its top level.
 */
#include "control/ControlReply.h"

#include "control/ControlRequest.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ControlReply {

QString ErrorKindName(EError kind)
{
    switch (kind) {
    case EError::BadRequest:
        return QStringLiteral("bad-request");
    case EError::UnknownName:
        return QStringLiteral("unknown-name");
    case EError::AmbiguousName:
        return QStringLiteral("ambiguous-name");
    case EError::Unavailable:
        return QStringLiteral("unavailable");
    }
    // Reached only by a value outside the enumeration. Without a default case the compiler can
    // warn when a new kind has no name.
    return {};
}

QJsonObject Error(EError kind, const QString &strMessage, const QStringList &aCandidates)
{
    QJsonObject error{{QStringLiteral("kind"), ErrorKindName(kind)},
                      {QStringLiteral("message"), strMessage}};
    if (!aCandidates.isEmpty())
        error.insert(QStringLiteral("candidates"), QJsonArray::fromStringList(aCandidates));
    return {{QStringLiteral("version"), CControlRequest::kVersion},
            {QStringLiteral("error"), error}};
}

bool IsError(const QJsonObject &reply)
{
    return reply.contains(QStringLiteral("error"));
}

QString ErrorMessage(const QJsonObject &reply)
{
    // Missing keys need no check: Qt reads them as an empty object and an empty string.
    return reply.value(QStringLiteral("error"))
        .toObject()
        .value(QStringLiteral("message"))
        .toString();
}

QByteArray Line(const QJsonObject &reply)
{
    // Line breaks inside strings are escaped in JSON, so the newline added here is the only one.
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace ControlReply
