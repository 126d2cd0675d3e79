/*
 * Keeps a system tray icon in step with the document's servers and the window, and passes its
 * menu's commands on to the frame. Signals from the document and the session host, and the menu
 * about to open, lead to Refresh, which builds a new summary and touches the image or tool tip
 * only where it differs from the stored one. Visibility has its own path: a timer asks for a tray
 * host and shows or hides the icon.
 */
#include "app/TrayIcon.h"

#include "app/MainFrame.h"
#include "engine/TunDocument.h"
#include "model/TunModel.h"
#include "resources/ImageStrip.h"
#include "resources/Resource.h"

namespace {

std::function<bool()> &HostCheck()
{
    // Made at first use and shared by the whole process; it stays empty until SetHostCheck fills
    // it.
    static std::function<bool()> fnPresent;
    return fnPresent;
}

std::vector<_TUNDATA *> ServersOf(CMainFrame &frame)
{
    // Without an Internet node the list is empty, which Refresh shows by disabling Connect All and
    // Disconnect All.
    _TUNDATA *pInternet = frame.Document().Internet();
    return pInternet ? CTunModel::ServersBelow(pInternet) : std::vector<_TUNDATA *>();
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
    CTunDocument &document = m_frame.Document();
    connect(&document.Host(), &CSessionHost::StateChanged, this, &CTrayIcon::Refresh);
    connect(&document, &CTunDocument::TreeReset, this, &CTrayIcon::Refresh);
    connect(&document, &CTunDocument::EntryAdded, this, &CTrayIcon::Refresh);
    connect(&document, &CTunDocument::EntryRemoving, this, [this] {
        QTimer::singleShot(0, this, &CTrayIcon::Refresh); // once the entry is gone
    });
    connect(&document, &CTunDocument::EntryEdited, this, &CTrayIcon::Refresh);
    m_hostCheck.setInterval(kHostCheckMs);
    connect(&m_hostCheck, &QTimer::timeout, this, &CTrayIcon::LookForHost);
    m_hostCheck.start();
    // The image and the tool tip are set before LookForHost may show the icon.
    Refresh();
    LookForHost();
}

CTrayIcon::~CTrayIcon()
{
    m_icon.hide();
}

bool CTrayIcon::HostPresent()
{
    // An empty function tests false, and the question goes to Qt.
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
    // A default summary already has the look NoneConnected, so without the first-refresh flag a
    // start with nothing connected would compare equal and leave the icon without an image.
    if (m_bFirstRefresh || summary.look != m_summary.look) {
        const int nImage = CTraySummary::StateImage(summary.look);
        if (nImage < m_aStateImages.size())
            m_icon.setIcon(m_aStateImages[nImage]);
    }
    if (m_bFirstRefresh || summary.strToolTip != m_summary.strToolTip)
        m_icon.setToolTip(summary.strToolTip);
    // Stored only after both comparisons, which need the former summary.
    m_summary = std::move(summary);
    m_bFirstRefresh = false;

    m_pShowHide->setText(m_frame.isVisible() ? QStringLiteral("Hide Velmora")
                                             : QStringLiteral("Show Velmora"));
    const bool bAny = !aServers.empty();
    m_pConnectAll->setEnabled(bAny);
    m_pDisconnectAll->setEnabled(bAny);
}

void CTrayIcon::LookForHost()
{
    // Only a real host can show it; a test's answer must not make Qt try.
    const bool bShow = HostPresent() && QSystemTrayIcon::isSystemTrayAvailable();
    if (bShow != m_icon.isVisible())
        m_icon.setVisible(bShow);
}

void CTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    // Qt counts a minimized window as visible; without the second test a click on the icon would
    // hide it instead of bringing it back.
    if (m_frame.isVisible() && !m_frame.isMinimized())
        m_frame.HideToTray();
    else
        m_frame.ShowFromTray();
}
