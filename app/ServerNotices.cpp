#include "app/ServerNotices.h"

#include "app/DesktopNotifier.h"
#include "model/TunModel.h"

#include <QDateTime>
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

void CServerNotices::OnEvent(_TUNDATA *pServer, CSessionHost::EServerEvent event)
{
    if (!m_bEnabled)
        return;
    const qint64 nNowMs = m_fnNowMs();
    ForgetOld(nNowMs);
    const QString strServer = CTunModel::GetText(pServer);
    const auto found = m_told.find(pServer);
    const bool bQuiet = found != m_told.end() && nNowMs - found->second.nAtMs < kQuietMs;

    using E = CSessionHost::EServerEvent;
    if (event == E::Back) {
        // Only a drop the user was told of needs its return told.
        if (found == m_told.end() || !found->second.bDropShown)
            return;
        Show(pServer, found->second, QStringLiteral("Connected again"),
             QStringLiteral("%1 is connected again").arg(strServer), true);
        found->second.bDropShown = false;
        return;
    }
    if (bQuiet)
        return;
    Told &told = m_told[pServer];
    told = Told{nNowMs, 0, false};
    switch (event) {
    case E::Dropped:
        Show(pServer, told, QStringLiteral("Connection lost"),
             m_host.Reconnects()
                 ? QStringLiteral("%1 dropped; it is connected again by itself").arg(strServer)
                 : QStringLiteral("%1 dropped").arg(strServer),
             false);
        told.bDropShown = true;
        break;
    case E::LoginWaits:
        Show(pServer, told, QStringLiteral("Login waits for you"),
             QStringLiteral("The password dialog of %1 waits for your answer").arg(strServer),
             false);
        break;
    case E::GaveUp:
        Show(pServer, told, QStringLiteral("Reconnect gave up"),
             QStringLiteral("The login to %1 was refused; it is not tried again by itself")
                 .arg(strServer),
             false);
        break;
    case E::Back:
        break;
    }
}

void CServerNotices::Show(const _TUNDATA *pServer, const Told &told, const QString &strSummary,
                          const QString &strBody, bool bReplace)
{
    // The answer may come after the entry was forgotten or told anew: it then
    // updates nothing.
    QPointer<CServerNotices> self(this);
    const qint64 nAtMs = told.nAtMs;
    m_notifier.Notify(strSummary, strBody, bReplace ? told.nId : 0,
                      [self, pServer, nAtMs](uint nId) {
                          if (!self)
                              return;
                          const auto found = self->m_told.find(pServer);
                          if (found != self->m_told.end() && found->second.nAtMs == nAtMs)
                              found->second.nId = nId;
                      });
}

void CServerNotices::ForgetOld(qint64 nNowMs)
{
    std::erase_if(m_told, [nNowMs](const auto &item) {
        // A drop that was told stays until its return was told, or for good
        // measure until it is much older than the quiet time.
        const qint64 nAge = nNowMs - item.second.nAtMs;
        return nAge >= kQuietMs && (!item.second.bDropShown || nAge >= 100 * kQuietMs);
    });
}
