// The main window's life beside the tray: hiding to it, coming back from it,
// and quitting from its menu.
#include "app/MainFrame.h"

#include "app/TrayIcon.h"
#include "explorer/DataView.h"

#include <QSettings>

namespace {

const QString kHiddenToldValue = QStringLiteral("Workspace/TrayNoticeShown");

} // namespace

void CMainFrame::DisconnectAll()
{
    if (m_wndView)
        m_wndView->DisconnectAll();
}

void CMainFrame::HideToTray()
{
    // Never out of reach: without a host there is no icon to come back by.
    if (!CTrayIcon::HostPresent()) {
        showMinimized();
        return;
    }
    SaveLayout();
    hide();
    TellHiddenOnce();
    if (m_pTray)
        m_pTray->Refresh();
}

void CMainFrame::ShowFromTray()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    if (m_pTray)
        m_pTray->Refresh();
}

void CMainFrame::QuitFromTray()
{
    m_bQuitting = true;
    close();
    // A close the rules refused leaves the flag for no one.
    m_bQuitting = false;
}

void CMainFrame::TellHiddenOnce()
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    if (settings.value(kHiddenToldValue, false).toBool())
        return;
    settings.setValue(kHiddenToldValue, true);
    m_notifier.Notify(QStringLiteral("Velmora is still running"),
                      QStringLiteral("Its tunnels stay connected. Click its icon in the tray to "
                                     "show the window; choose Quit there to end it."));
}
