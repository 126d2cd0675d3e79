#pragma once

#include "app/TraySummary.h"

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class CMainFrame;

// Velmora in the desktop's tray: an image that sums the tree up, a tool tip
// with every server's state, and a menu (Show/Hide Velmora, Connect All,
// Disconnect All, Quit). It is shown only while a tray host exists; without
// one the window is the only way to Velmora, and the close rule knows it.
class CTrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit CTrayIcon(CMainFrame &frame);
    ~CTrayIcon() override;

    // Whether a tray host (StatusNotifierItem watcher or a system tray) takes
    // icons now. Tests answer it instead of the desktop.
    static bool HostPresent();
    static void SetHostCheck(std::function<bool()> fnPresent);

    // Brings the image, the tool tip and the menu up to date with the tree and
    // the window, and shows or hides the icon as a host comes or goes. Cheap
    // when nothing changed: the main window calls it with its refresh.
    void Refresh();

    const CTraySummary &Summary() const { return m_summary; }
    QIcon Icon() const { return m_icon.icon(); }
    QMenu *Menu() { return &m_menu; }
    QAction *ShowHideAction() const { return m_pShowHide; }
    QAction *ConnectAllAction() const { return m_pConnectAll; }
    QAction *DisconnectAllAction() const { return m_pDisconnectAll; }
    QAction *QuitAction() const { return m_pQuit; }

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    CMainFrame &m_frame;
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QList<QIcon> m_aStateImages;
    CTraySummary m_summary;
    bool m_bFirstRefresh = true;
    // The refreshes come every 200 ms; a host that appears is seen within 5 s.
    static constexpr int kRefreshesPerHostCheck = 25;
    int m_nUntilHostCheck = 0;
    QAction *m_pShowHide = nullptr;
    QAction *m_pConnectAll = nullptr;
    QAction *m_pDisconnectAll = nullptr;
    QAction *m_pQuit = nullptr;
};
