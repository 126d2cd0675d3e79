#include "app/ServerNotices.h"

#include "app/DesktopNotifier.h"
#include "model/TunModel.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QPointer>
#include <QSettings>

namespace {

const QString kEnabledValue = QStringLiteral("Notifications");

} // namespace

CServerNotices::CServerNotices(CSessionHost &host, CDesktopNotifier &notifier, QObject *pParent)
    : QObject(pParent), m_host(host), m_notifier(notifier),
      m_fnNowMs([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    connect(&host, &CSessionHost::ServerEvent, this, &CServerNotices::OnEvent);
}

bool CServerNotices::LoadEnabled()
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    return settings.value(kEnabledValue, true).toBool();
}

void CServerNotices::StoreEnabled(bool bEnabled)
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.setValue(kEnabledValue, bEnabled);
}

size_t CServerNotices::KeyHash::operator()(const Key &key) const
{
    return qHashMulti(0, key.first, static_cast<int>(key.second));
}

void CServerNotices::OnEvent(_TUNDATA *pServer, CSessionHost::EServerEvent event)
{
    if (!m_bEnabled)
        return;
    const qint64 nNowMs = m_fnNowMs();
    ForgetOld(nNowMs);
    const QString strServer = CTunModel::GetText(pServer);

    using E = CSessionHost::EServerEvent;
    const EKind kind = event == E::LoginWaits ? EKind::LoginWaits
                       : event == E::GaveUp   ? EKind::GaveUp
                                              : EKind::Connection;
    const Key key{pServer, kind};
    if (event == E::Back) {
        // Only a drop the user was told of needs its return told.
        const auto found = m_bubbles.find(key);
        if (found == m_bubbles.end() || !found->second.bDropShown)
            return;
        found->second.nAtMs = nNowMs;
        found->second.bDropShown = false;
        Show(key, found->second, QStringLiteral("Connected again"),
             QStringLiteral("%1 is connected again").arg(strServer));
        return;
    }
    auto [found, bNew] = m_bubbles.try_emplace(key);
    Bubble &bubble = found->second;
    const bool bRecent = !bNew && nNowMs - bubble.nAtMs < kQuietMs;
    // The drop that is still told needs no second bubble.
    if (bRecent && bubble.bDropShown)
        return;
    // An older bubble has most likely gone from the screen: a new one is seen.
    if (!bRecent)
        bubble.nId = 0;
    bubble.nAtMs = nNowMs;
    bubble.bDropShown = event == E::Dropped;
    switch (event) {
    case E::Dropped:
        Show(key, bubble, QStringLiteral("Connection lost"),
             m_host.Reconnects()
                 ? QStringLiteral("%1 dropped; it is connected again by itself").arg(strServer)
                 : QStringLiteral("%1 dropped").arg(strServer));
        break;
    case E::LoginWaits:
        Show(key, bubble, QStringLiteral("Login waits for you"),
             QStringLiteral("The password dialog of %1 waits for your answer").arg(strServer));
        break;
    case E::GaveUp:
        Show(key, bubble, QStringLiteral("Reconnect gave up"),
             QStringLiteral("The login to %1 was refused; it is not tried again by itself")
                 .arg(strServer));
        break;
    case E::Back:
        break;
    }
}

void CServerNotices::Show(const Key &key, Bubble &bubble, const QString &strSummary,
                          const QString &strBody)
{
    // Without an id (none asked for, or the answer is still out) the bubble
    // starts anew, and only the answer for that new one is kept: an answer
    // that comes after the bubble was forgotten or started anew updates nothing.
    if (bubble.nId == 0)
        bubble.nSerial = ++m_nLastSerial;
    QPointer<CServerNotices> self(this);
    const quint64 nSerial = bubble.nSerial;
    m_notifier.Notify(strSummary, strBody, bubble.nId, [self, key, nSerial](uint nId) {
        if (!self)
            return;
        const auto found = self->m_bubbles.find(key);
        if (found != self->m_bubbles.end() && found->second.nSerial == nSerial)
            found->second.nId = nId;
    });
}

void CServerNotices::ForgetOld(qint64 nNowMs)
{
    std::erase_if(m_bubbles, [nNowMs](const auto &item) {
        // A drop that was told stays until its return was told, or for good
        // measure until it is much older than the quiet time.
        const qint64 nAge = nNowMs - item.second.nAtMs;
        return nAge >= kQuietMs && (!item.second.bDropShown || nAge >= 100 * kQuietMs);
    });
}
