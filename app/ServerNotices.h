#pragma once

#include "engine/SessionHost.h"

#include <QObject>

#include <functional>
#include <unordered_map>
#include <utility>

class CDesktopNotifier;

// Turns what the session host tells about servers (a drop, the return, a login
// that waits for the user, a reconnect that gave up) into desktop
// notifications, and keeps them few without swallowing news.
//
// Each server has one bubble per kind: its connection (the drop, then the
// return in the drop's place, so that the user never keeps a "lost" that is no
// longer true), its login that waits, and its reconnect that gave up. A repeat
// of one kind within kQuietMs of that kind's bubble takes the bubble's place
// instead of adding another; a drop while the earlier drop is still told and
// not yet followed by its return is not told again. A kind never hides another
// kind: a "gave up" or a "waits" right after a drop is told, and so is a drop
// after the return was told, however soon.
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
    enum class EKind
    {
        Connection, // the drop and its return
        LoginWaits,
        GaveUp,
    };
    using Key = std::pair<const _TUNDATA *, EKind>;
    struct KeyHash
    {
        size_t operator()(const Key &key) const;
    };
    struct Bubble
    {
        qint64 nAtMs = 0;        // when it was last shown or replaced
        uint nId = 0;            // the server's id for it, once it answered
        quint64 nSerial = 0;     // which new bubble the awaited id belongs to
        bool bDropShown = false; // it says that the server dropped
    };

    void OnEvent(_TUNDATA *pServer, CSessionHost::EServerEvent event);
    // Shows the bubble's text in its place when it has one, else as a new one.
    void Show(const Key &key, Bubble &bubble, const QString &strSummary, const QString &strBody);
    void ForgetOld(qint64 nNowMs);

    CSessionHost &m_host;
    CDesktopNotifier &m_notifier;
    std::function<qint64()> m_fnNowMs;
    // Keyed by the server's record, which the window keeps while it lives; the
    // pointer is never followed from here.
    std::unordered_map<Key, Bubble, KeyHash> m_bubbles;
    quint64 m_nLastSerial = 0;
    bool m_bEnabled = true;
};
