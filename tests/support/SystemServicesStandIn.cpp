/*
 * Puts the signals of logind and NetworkManager on a bus through one private QtDBus connection.
 * Connect opens that connection, OwnNames claims the two service names on it, and each send looks
 * it up again by its name, so the object itself holds only that name and a flag. Connect has to
 * succeed before the rest; OwnNames may be left out, since Send checks nothing but the flag. A
 * failure returns false and puts the reason in the caller's string, which a success leaves as it
 * was.
 */
#include "support/SystemServicesStandIn.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>

#include <atomic>
#include <sstream>

namespace {

QString NextConnectionName()
{
    static std::atomic<unsigned> s_nCount{0};
    return QStringLiteral("velmora-test-system-services-%1").arg(++s_nCount);
}

} // namespace

CSystemServicesStandIn::CSystemServicesStandIn() : m_strConnectionName(NextConnectionName())
{
}

CSystemServicesStandIn::~CSystemServicesStandIn()
{
    if (m_bConnected)
        QDBusConnection::disconnectFromBus(m_strConnectionName);
}

bool CSystemServicesStandIn::Connect(const std::string &strAddress, std::string *pstrWhy)
{
    const QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(strAddress), m_strConnectionName);
    if (!bus.isConnected()) {
        *pstrWhy =
            "cannot connect to " + strAddress + ": " + bus.lastError().message().toStdString();
        // A failed attempt still leaves its entry under this name; without the removal a second
        // Connect would get the dead connection back. The error text is read first, while the
        // entry exists.
        QDBusConnection::disconnectFromBus(m_strConnectionName);
        return false;
    }
    m_bConnected = true;
    return true;
}

bool CSystemServicesStandIn::OwnNames(std::string *pstrWhy)
{
    // The second name is requested only once the first is granted. If the second is refused,
    // login1 stays owned until the connection closes.
    return Own(QStringLiteral("org.freedesktop.login1"), pstrWhy) &&
           Own(QStringLiteral("org.freedesktop.NetworkManager"), pstrWhy);
}

bool CSystemServicesStandIn::Own(const QString &strName, std::string *pstrWhy)
{
    QDBusConnection bus(m_strConnectionName);
    QDBusConnectionInterface *pBus = bus.interface();
    if (!m_bConnected || !pBus) {
        *pstrWhy = "not connected";
        return false;
    }
    // Without queueing the bus refuses a taken name at once, so a true result means that the name
    // is owned now and not at some later time.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        pBus->registerService(strName, QDBusConnectionInterface::DontQueueService,
                              QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        *pstrWhy = "cannot own " + strName.toStdString() + ": " +
                   (reply.isValid() ? std::string("taken") : reply.error().message().toStdString());
        return false;
    }
    return true;
}

bool CSystemServicesStandIn::SendPrepareForSleep(bool bGoingToSleep, std::string *pstrWhy)
{
    return Send(QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                QVariant(bGoingToSleep), pstrWhy);
}

bool CSystemServicesStandIn::SendNetworkState(uint nState, std::string *pstrWhy)
{
    // QtDBus takes the wire type from the variant: a uint goes out as "u", while an int would go
    // out as "i" and change the signal's signature.
    return Send(QStringLiteral("/org/freedesktop/NetworkManager"),
                QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("StateChanged"),
                QVariant(nState), pstrWhy);
}

bool CSystemServicesStandIn::SendLine(const std::string &strLine, std::string *pstrWhy)
{
    std::istringstream in(strLine);
    // The third word exists only to be refused: "sleep true now" fills strExtra and fails. Missing
    // words stay empty and fail as well.
    std::string strWhat, strValue, strExtra;
    in >> strWhat >> strValue >> strExtra;
    if (strWhat == "sleep" && (strValue == "true" || strValue == "false") && strExtra.empty())
        return SendPrepareForSleep(strValue == "true", pstrWhy);
    // At most nine digits, so the largest value, 999999999, fits a uint and stoul cannot throw.
    // "network 70" sends 70; "network -1" is refused for its sign.
    if (strWhat == "network" && !strValue.empty() && strExtra.empty() &&
        strValue.find_first_not_of("0123456789") == std::string::npos && strValue.size() <= 9)
        return SendNetworkState(uint(std::stoul(strValue)), pstrWhy);
    *pstrWhy = "expected \"sleep true\", \"sleep false\" or \"network N\"";
    return false;
}

bool CSystemServicesStandIn::Send(const QString &strPath, const QString &strInterface,
                                  const QString &strMember, const QVariant &arg,
                                  std::string *pstrWhy)
{
    QDBusConnection bus(m_strConnectionName);
    if (!m_bConnected) {
        *pstrWhy = "not connected";
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(strPath, strInterface, strMember);
    signal << arg;
    if (!bus.send(signal)) {
        *pstrWhy = "cannot send: " + bus.lastError().message().toStdString();
        return false;
    }
    // The bus handles one connection's messages in order: once it answers a
    // call sent after the signal, it has routed the signal to its subscribers.
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *pstrWhy = "the bus did not answer: " + reply.errorMessage().toStdString();
        return false;
    }
    return true;
}
