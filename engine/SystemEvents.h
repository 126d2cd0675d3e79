#pragma once

#include <QObject>
#include <QString>

// Hears on the system bus that the machine woke from sleep (logind) or that
// the network came up (NetworkManager), so that tunnels are probed at once
// instead of at the next keep-alive. Only signals sent by the current owners
// of org.freedesktop.login1 and org.freedesktop.NetworkManager count; any other
// sender on the bus is ignored.
//
// Each object has a connection of its own, named after the object, to the bus
// that DBUS_SYSTEM_BUS_ADDRESS names (the standard system socket when unset),
// read at Start. The connection shared through QDBusConnection::systemBus()
// is fixed for the life of the process, which would tie every object to the
// first bus ever used.
class CSystemEvents : public QObject
{
    Q_OBJECT

public:
    explicit CSystemEvents(QObject *pParent = nullptr);
    ~CSystemEvents() override;
    CSystemEvents(const CSystemEvents &) = delete;
    CSystemEvents &operator=(const CSystemEvents &) = delete;

    // Connects to the system bus and subscribes to both signals. False with a
    // one-line reason when there is no usable bus; the object then stays
    // silent and the program goes on without these events.
    bool Start(QString *pstrReason);

Q_SIGNALS:
    // strWhat says in a few English words what happened, e.g. "the system
    // resumed from sleep" or "the network is connected".
    void WokeUp(const QString &strWhat);

private Q_SLOTS:
    void OnPrepareForSleep(bool bGoingToSleep);
    void OnNetworkStateChanged(uint nState);

private:
    QString m_strConnectionName;
    bool m_bConnected = false;
    uint m_nNetworkState = 0; // NM_STATE_UNKNOWN until the first change is heard
};
