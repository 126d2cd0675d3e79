/*
 * Sends a Notify call over the D-Bus connection in m_bus and returns without waiting. When the
 * caller passes fnShown, a watcher hands it the server's id later, from the event loop. That id
 * can go into a later call as nReplaces.
 */
#include "app/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// The desktop entry lets the server show Velmora's name and icon; the server
// decides how long a notification stays.
constexpr int kServerDefaultTimeout = -1;
const QString kDesktopEntry = QStringLiteral("io.karvo.Velmora");

} // namespace

CDesktopNotifier::CDesktopNotifier(QDBusConnection bus, QObject *pParent)
    : QObject(pParent), m_bus(std::move(bus))
{
}

void CDesktopNotifier::Notify(const QString &strSummary, const QString &strBody, uint nReplaces,
                              std::function<void(uint)> fnShown)
{
    // Without a bus the notification is dropped and fnShown is not called.
    if (!m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry}};
    // Order and types must match the signature of the Notify method; nReplaces has to stay a uint,
    // and the empty list means no action buttons.
    call << QStringLiteral("Velmora") << nReplaces << kDesktopEntry << strSummary << strBody
         << QStringList() << hints << kServerDefaultTimeout;
    const QDBusPendingCall pending = m_bus.asyncCall(call);
    if (!fnShown)
        return;
    // The notifier owns the watcher, so destroying it also cancels a pending fnShown.
    auto *pWatcher = new QDBusPendingCallWatcher(pending, this);
    connect(pWatcher, &QDBusPendingCallWatcher::finished, this,
            [fnShown = std::move(fnShown)](QDBusPendingCallWatcher *pDone) {
                const QDBusPendingReply<uint> reply = *pDone;
                if (!reply.isError())
                    fnShown(reply.value());
                pDone->deleteLater();
            });
}
