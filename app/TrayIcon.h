#pragma once

#include "app/TraySummary.h"

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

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
    // the window. Cheap when nothing changed: it runs at every state change the
    // session host tells, whenever the tree is replaced, and when the window is
    // shown or hidden.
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
    // Shows or hides the icon as a host comes or goes.
    void LookForHost();

    CMainFrame &m_frame;
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QList<QIcon> m_aStateImages;
    CTraySummary m_summary;
    bool m_bFirstRefresh = true;
    // Asking for a host may cost a call on the session bus: a host that appears
    // is seen within this time, and nothing else is looked at when it comes.
    static constexpr int kHostCheckMs = 5000;
    QTimer m_hostCheck;
    QAction *m_pShowHide = nullptr;
    QAction *m_pConnectAll = nullptr;
    QAction *m_pDisconnectAll = nullptr;
    QAction *m_pQuit = nullptr;
};
