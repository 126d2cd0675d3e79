/*
 * Turns a request into one line of JSON and back. Decode goes through stages that build on each
 * other: length and line form, JSON syntax, known keys, version, command, the types and limits of
 * the names, and last whether command and names fit together. It fills a local request and hands
 * it over only at the end, so a failure leaves the caller's object as it was. Encode applies none
 * of these limits, so it can write a request that Decode refuses.
 */
#include "control/ControlRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QLatin1String kVersionKey("version");
const QLatin1String kCommandKey("command");
const QLatin1String kNamesKey("names");
const QLatin1String kAllKey("all");

// Returns false so that a check can give its reason and leave in one statement. The pointer may be
// null when the reason is not wanted.
bool Fail(QString *pstrError, const QString &strWhy)
{
    if (pstrError)
        *pstrError = strWhy;
    return false;
}

// Appends as it reads, so the names ahead of a bad one stay in the list. Decode passes the list of
// its local request, which is dropped on failure.
bool ReadNames(const QJsonValue &value, QStringList *paNames, QString *pstrError)
{
    if (!value.isArray())
        return Fail(pstrError, QStringLiteral("\"names\" must be an array of strings"));
    const QJsonArray aValues = value.toArray();
    // The count is checked before any name is looked at: 256 pass, 257 are refused.
    if (aValues.size() > CControlRequest::kMaxNames)
        return Fail(pstrError,
                    QStringLiteral("more than %1 names").arg(CControlRequest::kMaxNames));
    for (const QJsonValue &name : aValues) {
        if (!name.isString())
            return Fail(pstrError, QStringLiteral("\"names\" must be an array of strings"));
        const QString strName = name.toString();
        if (strName.isEmpty())
            return Fail(pstrError, QStringLiteral("a name is empty"));
        // QString counts UTF-16 units, so a character outside the basic plane, such as an emoji,
        // counts as two.
        if (strName.size() > CControlRequest::kMaxNameLength)
            return Fail(pstrError, QStringLiteral("a name is longer than %1 characters")
                                       .arg(CControlRequest::kMaxNameLength));
        paNames->append(strName);
    }
    return true;
}

} // namespace

QString CControlRequest::CommandName(ECommand command)
{
    switch (command) {
    case ECommand::Status:
        return QStringLiteral("status");
    case ECommand::Connect:
        return QStringLiteral("connect");
    case ECommand::Disconnect:
        return QStringLiteral("disconnect");
    case ECommand::Watch:
        return QStringLiteral("watch");
    }
    return {};
}

bool CControlRequest::CommandFromName(const QString &strName, ECommand *pCommand)
{
    // Compares with CommandName, so the spelling is kept in one place and case matters. A new
    // command must be added to this list as well, or it can be written but not read.
    for (ECommand command :
         {ECommand::Status, ECommand::Connect, ECommand::Disconnect, ECommand::Watch}) {
        if (strName == CommandName(command)) {
            *pCommand = command;
            return true;
        }
    }
    return false;
}

QByteArray CControlRequest::Encode() const
{
    QJsonObject object{{kVersionKey, kVersion}, {kCommandKey, CommandName(command)}};
    // A change carries both fields even when one is empty: a request for all is sent with
    // "names":[] and "all":true, which Decode accepts.
    if (IsChange()) {
        object.insert(kNamesKey, QJsonArray::fromStringList(aNames));
        object.insert(kAllKey, bAll);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool CControlRequest::Decode(QByteArrayView line, CControlRequest *pRequest, QString *pstrError)
{
    // Checked before parsing, so an oversized line costs no JSON work. 65536 bytes pass, newline
    // included; 65537 do not.
    if (line.size() > kMaxBytes)
        return Fail(pstrError,
                    QStringLiteral("the request is longer than %1 bytes").arg(kMaxBytes));
    if (line.endsWith('\n'))
        line.chop(1);
    // Only one newline was taken off, so a line that ends in two fails here, as does JSON spread
    // over several lines.
    if (line.contains('\n'))
        return Fail(pstrError, QStringLiteral("the request is more than one line"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return Fail(pstrError, QStringLiteral("the request is not JSON (%1 at byte %2)")
                                   .arg(error.errorString())
                                   .arg(error.offset));
    if (!document.isObject())
        return Fail(pstrError, QStringLiteral("the request is not a JSON object"));
    const QJsonObject object = document.object();
    // Unknown keys are refused rather than skipped, so a misspelt field cannot quietly change what
    // is asked. The key is cut to 64 characters to keep the error short.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != kVersionKey && it.key() != kCommandKey && it.key() != kNamesKey &&
            it.key() != kAllKey)
            return Fail(pstrError, QStringLiteral("unknown field \"%1\"").arg(it.key().left(64)));
    }
    const QJsonValue version = object.value(kVersionKey);
    // JSON has a single number type, so 1 and 1.0 both pass, while the string "1" and 1.5 fail.
    if (!version.isDouble() || version.toDouble() != kVersion)
        return Fail(pstrError, QStringLiteral("\"version\" must be %1").arg(kVersion));
    CControlRequest request;
    if (!object.value(kCommandKey).isString() ||
        !CommandFromName(object.value(kCommandKey).toString(), &request.command))
        return Fail(pstrError, QStringLiteral("\"command\" must be one of \"status\", "
                                              "\"connect\", \"disconnect\", \"watch\""));
    if (object.contains(kNamesKey) &&
        !ReadNames(object.value(kNamesKey), &request.aNames, pstrError))
        return false;
    if (object.contains(kAllKey)) {
        if (!object.value(kAllKey).isBool())
            return Fail(pstrError, QStringLiteral("\"all\" must be true or false"));
        request.bAll = object.value(kAllKey).toBool();
    }
    const QString strCommand = CommandName(request.command);
    // Empty fields do no harm here: a status with "names":[] and "all":false passes.
    if (!request.IsChange() && (request.bAll || !request.aNames.isEmpty()))
        return Fail(pstrError, QStringLiteral("%1 takes no names").arg(strCommand));
    // Equal sides mean an error: all with names is true == true, neither is false == false.
    // Exactly one of the two must be given.
    if (request.IsChange() && request.bAll == !request.aNames.isEmpty())
        return Fail(pstrError,
                    request.bAll
                        ? QStringLiteral("%1 takes names or \"all\", not both").arg(strCommand)
                        : QStringLiteral("%1 needs names or \"all\"").arg(strCommand));
    *pRequest = std::move(request);
    return true;
}
