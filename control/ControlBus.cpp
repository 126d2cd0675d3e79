/*
 * Puts the control service on the D-Bus session bus. Register exports the object and then claims
 * the name; from the constructor on, the service's events are passed on as StateChanged. Status is
 * answered straight from the service, while Connect and Disconnect share Change, which puts the
 * names through the request codec, delays the D-Bus reply and sends it from the service's
 * callback.
 */
#include "control/ControlBus.h"

#include "control/ControlReply.h"
#include "control/ControlService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>

const QString CControlBus::kService = QStringLiteral("io.karvo.Velmora");
const QString CControlBus::kPath = QStringLiteral("/io/karvo/Velmora");
const QString CControlBus::kInterface = QStringLiteral("io.karvo.Velmora.Control");

namespace {

QString JsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// io.karvo.Velmora.Control.Error.UnknownName for "unknown-name", and so on.
QString ErrorName(const QJsonObject &reply)
{
    const QString strKind =
        reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("kind")).toString();
    QString strName;
    for (const QString &strWord : strKind.split(u'-', Qt::SkipEmptyParts))
        strName += strWord.left(1).toUpper() + strWord.mid(1);
    return CControlBus::kInterface + QStringLiteral(".Error.") + strName;
}

} // namespace

CControlBus::CControlBus(CControlService &service, QObject *pParent)
    : QObject(pParent), m_service(service)
{
    connect(&service, &CControlService::Event, this,
            [this](const QJsonObject &event) { Q_EMIT StateChanged(JsonText(event)); });
}

CControlBus::~CControlBus()
{
    // Only a name and object that Register took are given back; after a failed Register the name
    // may belong to another process.
    if (m_bRegistered) {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(kService);
    }
}

bool CControlBus::Register(QString *pstrError)
{
    m_bus = QDBusConnection::sessionBus();
    if (!m_bus.isConnected()) {
        pstrError->clear();
        return false;
    }
    // The object comes before the name, so that a caller who sees the name appear can already
    // reach the object.
    if (!m_bus.registerObject(
            kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        *pstrError = QStringLiteral("cannot offer %1 on the session bus").arg(kPath);
        return false;
    }
    if (!m_bus.registerService(kService)) {
        // The destructor undoes nothing while m_bRegistered is false, so the object is withdrawn
        // here.
        m_bus.unregisterObject(kPath);
        *pstrError = QStringLiteral("the name %1 is taken on the session bus (another Velmora "
                                    "runs)")
                         .arg(kService);
        return false;
    }
    m_bRegistered = true;
    return true;
}

QString CControlBus::Status()
{
    return JsonText(m_service.Status());
}

QString CControlBus::Connect(const QStringList &aNames)
{
    Change(CControlRequest::ECommand::Connect, aNames);
    // This empty string never reaches the caller: Change has marked the reply as delayed and sends
    // the real one itself.
    return {};
}

QString CControlBus::Disconnect(const QStringList &aNames)
{
    Change(CControlRequest::ECommand::Disconnect, aNames);
    return {};
}

void CControlBus::Change(CControlRequest::ECommand command, const QStringList &aNames)
{
    CControlRequest asked;
    asked.command = command;
    // Only a list of exactly this one element means all; ["--all", "web"] is passed on as two
    // names.
    asked.bAll = aNames == QStringList{QStringLiteral("--all")};
    if (!asked.bAll)
        asked.aNames = aNames;
    // The same limits as a request on the socket.
    CControlRequest request;
    QString strError;
    // The call's message and connection can be asked for only while the slot runs, so copies are
    // kept for the callback, which may come later.
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    // Set before either way out, since the BadRequest error is sent by hand too; otherwise Qt
    // would also send the slot's return value.
    setDelayedReply(true);
    if (!CControlRequest::Decode(asked.Encode(), &request, &strError)) {
        bus.send(call.createErrorReply(kInterface + QStringLiteral(".Error.BadRequest"), strError));
        return;
    }
    // The callback holds copies and not this object, so it can answer even after the object is
    // gone.
    m_service.Change(request, [call, bus](const QJsonObject &reply) mutable {
        bus.send(ControlReply::IsError(reply)
                     ? call.createErrorReply(ErrorName(reply), ControlReply::ErrorMessage(reply))
                     : call.createReply(JsonText(reply)));
    });
}
