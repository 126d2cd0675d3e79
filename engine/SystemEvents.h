#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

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
//
// NetworkManager tells each step on its way up (connected local, then site,
// then global), often all within a second: one change of network, worth one
// probe. So a network event within kMergeMs of the last WokeUp is merged into
// it and not reported. A resume always wakes, and a network event soon after
// it is merged into its probe.
class CSystemEvents : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMergeMs = 2000;

    explicit CSystemEvents(QObject *pParent = nullptr);
    ~CSystemEvents() override;
    CSystemEvents(const CSystemEvents &) = delete;
    CSystemEvents &operator=(const CSystemEvents &) = delete;

    // Connects to the system bus and subscribes to both signals. False with a
    // one-line reason when there is no usable bus; the object then stays
    // silent and the program goes on without these events.
    bool Start(QString *pstrReason);
    // The steady clock the merging is measured with, in ms (tests move it on).
    // It is read once for each signal heard from logind or NetworkManager.
    void SetClock(std::function<qint64()> fnNowMs) { m_fnNowMs = std::move(fnNowMs); }

Q_SIGNALS:
    // strWhat says in a few English words what happened, e.g. "the system
    // resumed from sleep" or "the network is connected".
    void WokeUp(const QString &strWhat);

private Q_SLOTS:
    void OnPrepareForSleep(bool bGoingToSleep);
    void OnNetworkStateChanged(uint nState);

private:
    void Wake(qint64 nNowMs, const QString &strWhat);

    QString m_strConnectionName;
    bool m_bConnected = false;
    uint m_nNetworkState = 0; // NM_STATE_UNKNOWN until the first change is heard
    std::function<qint64()> m_fnNowMs;
    std::optional<qint64> m_nLastWokeMs; // none before the first WokeUp
};
