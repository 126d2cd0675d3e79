#include "app/TrayIcon.h"

#include "app/MainFrame.h"
#include "explorer/DataView.h"
#include "model/TunModel.h"
#include "resources/ImageStrip.h"
#include "resources/Resource.h"

namespace {

std::function<bool()> &HostCheck()
{
    static std::function<bool()> fnPresent;
    return fnPresent;
}

std::vector<_TUNDATA *> ServersOf(CMainFrame &frame)
{
    CDataView *pView = frame.View();
    if (!pView || !pView->m_model.m_pRoot || pView->m_model.m_pRoot->aChildren.empty())
        return {};
    return CTunModel::ServersBelow(pView->m_model.m_pRoot->aChildren.front());
}

} // namespace

CTrayIcon::CTrayIcon(CMainFrame &frame)
    : QObject(&frame), m_frame(frame), m_aStateImages(ImageStrip::Load(IDB_STATE_IMAGES))
{
    m_pShowHide = m_menu.addAction(QStringLiteral("Hide Velmora"), this, [this] {
        if (m_frame.isVisible())
            m_frame.HideToTray();
        else
            m_frame.ShowFromTray();
    });
    m_menu.addSeparator();
    m_pConnectAll =
        m_menu.addAction(QStringLiteral("Connect All"), this, [this] { m_frame.ConnectAll(); });
    m_pDisconnectAll = m_menu.addAction(QStringLiteral("Disconnect All"), this,
                                        [this] { m_frame.DisconnectAll(); });
    m_menu.addSeparator();
    m_pQuit = m_menu.addAction(QStringLiteral("Quit"), this, [this] { m_frame.QuitFromTray(); });
    m_icon.setContextMenu(&m_menu);
    // The window may have been shown or hidden since the last refresh.
    connect(&m_menu, &QMenu::aboutToShow, this, &CTrayIcon::Refresh);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &CTrayIcon::OnActivated);
    Refresh();
}

CTrayIcon::~CTrayIcon()
{
    m_icon.hide();
}

bool CTrayIcon::HostPresent()
{
    if (const std::function<bool()> &fnPresent = HostCheck())
        return fnPresent();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::SetHostCheck(std::function<bool()> fnPresent)
{
    HostCheck() = std::move(fnPresent);
}

void CTrayIcon::Refresh()
{
    const std::vector<_TUNDATA *> aServers = ServersOf(m_frame);
    CTraySummary summary = CTraySummary::Of(aServers);
    if (m_bFirstRefresh || summary.look != m_summary.look) {
        const int nImage = CTraySummary::StateImage(summary.look);
        if (nImage < m_aStateImages.size())
            m_icon.setIcon(m_aStateImages[nImage]);
    }
    if (m_bFirstRefresh || summary.strToolTip != m_summary.strToolTip)
        m_icon.setToolTip(summary.strToolTip);
    m_summary = std::move(summary);
    m_bFirstRefresh = false;

    m_pShowHide->setText(m_frame.isVisible() ? QStringLiteral("Hide Velmora")
                                             : QStringLiteral("Show Velmora"));
    const bool bAny = !aServers.empty();
    m_pConnectAll->setEnabled(bAny);
    m_pDisconnectAll->setEnabled(bAny);
    // Asking for a host may cost a call on the session bus: not at every refresh.
    if (m_nUntilHostCheck-- > 0)
        return;
    m_nUntilHostCheck = kRefreshesPerHostCheck;
    // Only a real host can show it; a test's answer must not make Qt try.
    const bool bShow = HostPresent() && QSystemTrayIcon::isSystemTrayAvailable();
    if (bShow != m_icon.isVisible())
        m_icon.setVisible(bShow);
}

void CTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    if (m_frame.isVisible() && !m_frame.isMinimized())
        m_frame.HideToTray();
    else
        m_frame.ShowFromTray();
}
