/*
 * Puts an object on a D-Bus connection under the notification service's name and records the
 * Notify calls that reach it. Start connects, registers the object and only then claims the name,
 * so a client that sees the name also finds the object. The object fills the list that Calls and
 * Summaries read, and the destructor takes the object off the bus before deleting it.
 */
#include "support/NotificationServerStandIn.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>

#include <atomic>

namespace {

// The service name is also the interface name, which handleMessage compares with.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Qt keeps connections by name for the whole process, so each instance needs a name of its own to
// get a separate connection.
QString NextConnectionName()
{
    static std::atomic<unsigned> s_nCount{0};
    return QStringLiteral("velmora-test-notifications-%1").arg(++s_nCount);
}

} // namespace

// Answers the calls on the notification server's path without generated code.
class CNotificationServerStandIn::Object : public QDBusVirtualObject
{
public:
    std::vector<Call> m_aCalls;

    QString introspect(const QString &) const override { return {}; }

    // Returning false leaves the message to Qt as unhandled; true means that a reply was sent
    // here.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != kService)
            return false;
        const QList<QVariant> aArgs = message.arguments();
        // Notify carries eight arguments; the icon at index 2 and the actions, hints and timeout
        // from index 5 on are not kept. Another count falls through to the error reply.
        if (message.member() == QStringLiteral("Notify") && aArgs.size() == 8) {
            Call call{aArgs[0].toString(), aArgs[1].toUInt(), aArgs[3].toString(),
                      aArgs[4].toString(), 0};
            // Zero in a request means "replace nothing", so fresh ids start at 1. After two new
            // calls got 1 and 2, a call replacing 1 gets 1 back and the next new one gets 3.
            call.nId = call.nReplaces != 0 ? call.nReplaces : m_nNextId++;
            m_aCalls.push_back(call);
            connection.send(message.createReply(QVariant::fromValue(call.nId)));
            return true;
        }
        if (message.member() == QStringLiteral("GetCapabilities")) {
            connection.send(message.createReply(QStringList{QStringLiteral("body")}));
            return true;
        }
        // An error reply lets the caller fail at once instead of waiting for its timeout.
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }

private:
    uint m_nNextId = 1;
};

CNotificationServerStandIn::CNotificationServerStandIn()
    : m_strConnectionName(NextConnectionName()), m_pObject(new Object)
{
}

CNotificationServerStandIn::~CNotificationServerStandIn()
{
    // The flag is set as soon as the connection stands, so a Start that failed at a later step is
    // cleaned up here too.
    if (m_bConnected) {
        QDBusConnection(m_strConnectionName).unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(m_strConnectionName);
    }
    delete m_pObject;
}

bool CNotificationServerStandIn::Start(const std::string &strAddress, std::string *pstrWhy)
{
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(strAddress), m_strConnectionName);
    if (!bus.isConnected()) {
        *pstrWhy =
            "cannot connect to " + strAddress + ": " + bus.lastError().message().toStdString();
        // Qt keeps even a failed connection under its name; it is dropped here because the
        // destructor skips it while the flag is false.
        QDBusConnection::disconnectFromBus(m_strConnectionName);
        return false;
    }
    m_bConnected = true;
    if (!bus.registerVirtualObject(kPath, m_pObject)) {
        *pstrWhy = "cannot register " + kPath.toStdString();
        return false;
    }
    // Without queueing, a name that already has an owner fails right here; otherwise the request
    // could wait in line while another server got the calls.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(kService, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        *pstrWhy = "cannot own " + kService.toStdString();
        return false;
    }
    return true;
}

const std::vector<CNotificationServerStandIn::Call> &CNotificationServerStandIn::Calls() const
{
    return m_pObject->m_aCalls;
}

QStringList CNotificationServerStandIn::Summaries() const
{
    QStringList aSummaries;
    for (const Call &call : m_pObject->m_aCalls)
        aSummaries << call.strSummary + QStringLiteral(" / ") + call.strBody;
    return aSummaries;
}
