#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// Sends desktop notifications to whoever owns org.freedesktop.Notifications on
// the session bus (the desktop's notification server). The calls do not wait
// for an answer: a missing or hung server costs the window nothing, and the
// notifications are then simply not seen.
class CDesktopNotifier : public QObject
{
    Q_OBJECT

public:
    // The session bus of the desktop by default; tests pass a bus of their own.
    explicit CDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                              QObject *pParent = nullptr);

    // Shows a notification; with nReplaces (an id an earlier call's fnShown got)
    // it takes that one's place instead of adding another. fnShown, if given,
    // gets the server's id for it once the server has answered.
    void Notify(const QString &strSummary, const QString &strBody, uint nReplaces = 0,
                std::function<void(uint)> fnShown = {});

    // Where the notifications go from now on (tests: a bus of their own).
    void SetBus(QDBusConnection bus) { m_bus = std::move(bus); }

    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";

private:
    QDBusConnection m_bus;
};
