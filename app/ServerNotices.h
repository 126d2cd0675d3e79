#pragma once

#include "engine/SessionHost.h"

#include <QObject>

#include <functional>
#include <unordered_map>

class CDesktopNotifier;

// Turns what the session host tells about servers (a drop, the return, a login
// that waits for the user, a reconnect that gave up) into desktop
// notifications, and keeps them few: at most one new notification per server
// in kQuietMs. A return is the one exception: it takes the place of the drop's
// notification that was shown, so that the user never keeps a "lost" that is
// no longer true.
class CServerNotices : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kQuietMs = 30000;

    CServerNotices(CSessionHost &host, CDesktopNotifier &notifier, QObject *pParent = nullptr);

    // View > Notifications, as stored in the settings (on by default).
    static bool LoadEnabled();
    static void StoreEnabled(bool bEnabled);
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    bool IsEnabled() const { return m_bEnabled; }

    // The clock the quiet time is measured with, in ms (tests move it on).
    void SetClock(std::function<qint64()> fnNowMs) { m_fnNowMs = std::move(fnNowMs); }

private:
    struct Told
    {
        qint64 nAtMs = 0;
        uint nId = 0;            // the server's id for it, once it answered
        bool bDropShown = false; // the newest one says that the server dropped
    };

    void OnEvent(_TUNDATA *pServer, CSessionHost::EServerEvent event);
    void Show(const _TUNDATA *pServer, const Told &told, const QString &strSummary,
              const QString &strBody, bool bReplace);
    void ForgetOld(qint64 nNowMs);

    CSessionHost &m_host;
    CDesktopNotifier &m_notifier;
    std::function<qint64()> m_fnNowMs;
    // Keyed by the server's record, which the window keeps while it lives; the
    // pointer is never followed from here.
    std::unordered_map<const _TUNDATA *, Told> m_told;
    bool m_bEnabled = true;
};
