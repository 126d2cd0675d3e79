#pragma once

#include "app/DesktopNotifier.h"
#include "app/RecentFileList.h"

#include <QHash>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class CChildFrame;
class CDataView;
class CLockIndicators;
class CServerNotices;
class CTrayIcon;
class CSessionWindow;
class CTunDocument;
class QMdiArea;
class QMenu;
class QToolBar;
struct _TUNDATA;

// The main window: menu bar, standard toolbar, status bar, the Explorer pane at the
// left and the session windows as tabs in the middle. It owns the tunnel document
// that its views show, creates the session windows, switches the look and carries
// the file commands and the close rules, which keep the tree unchanged while any
// server is connected or busy. It follows the document's news; nothing here reads
// the tree on a timer.
class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainFrame(QWidget *pParent = nullptr);
    ~CMainFrame() override;

    // Loads path when a file exists there. Only a successful load makes it the
    // current path, the title and the newest recent entry.
    bool OpenTunnelFile(const QString &strPath);
    // Connects every server of the tree, and keeps trying those that cannot be
    // reached yet (a start at login may come before the network).
    void ConnectAll();
    // Disconnects every server; none of them comes back by itself.
    void DisconnectAll();
    bool SaveTunnelFile(const QString &strPath);
    // Opens strPath by the rules of the user's own Open: refused while a server is
    // connected or busy, and after "Save Changes ?" only. False when nothing was
    // loaded.
    bool OpenRequested(const QString &strPath);
    // A name without an extension gets ".tun".
    static QString WithTunExtension(const QString &strPath);

    // Runs a command if it is enabled; false otherwise.
    bool OnCommand(int nId);
    // Sets every command's enabled and checked state; the one place that does.
    void UpdateCommandStates();
    QAction *Action(int nId) const { return m_aActions.value(nId); }

    // The window layout (frame, toolbars, pane) under "Workspace".
    void SaveLayout() const;
    void RestoreLayout();

    // Tests answer the file dialogs: the hook gets true for a save dialog and
    // returns the chosen path as typed, or empty for a cancel. The save dialog
    // asks nothing about overwriting; Save As does, once the name is complete.
    using FileDialogHook = std::function<QString(bool bSave)>;
    static void SetFileDialogHook(FileDialogHook hook);
    // The web update is another part's; without a handler its command is disabled,
    // and so it is while fnIsRunning (may be empty) says a run is going.
    void SetWebUpdateHandler(std::function<void()> fnHandler,
                             std::function<bool()> fnIsRunning = {});

    CDataView *View() const { return m_wndView; }
    // The tunnel document the window shows; it lives as long as the window.
    CTunDocument &Document() const { return *m_pDocument; }
    QMdiArea *MdiArea() const { return m_pMdiArea; }
    QToolBar *ToolBar() const { return m_wndToolBar; }
    CChildFrame *ActiveSessionWindow() const;
    const QString &PathName() const { return m_strPathName; }
    const CRecentFileList &RecentFiles() const { return m_recent; }
    int AppLook() const { return m_nAppLook; }
    QMenu *EditMenu() const { return m_pEditMenu; }
    CLockIndicators *LockIndicators() const { return m_pIndicators; }

    QMenu *createPopupMenu() override;

    // The tray: hiding leaves the window to the tray icon (only while a tray host
    // exists), showing brings it back in front, and Quit closes it by the close
    // rules instead of hiding it.
    void HideToTray();
    void ShowFromTray();
    void QuitFromTray();
    // File > Exit without questions, for SIGTERM and SIGINT: dialogs are
    // cancelled, every client is disconnected, unsaved changes are kept in a
    // copy of their own, and the window closes.
    void EndWithoutQuestions();
    CTrayIcon *Tray() const { return m_pTray; }
    CDesktopNotifier &Notifier() { return m_notifier; }
    CServerNotices *Notices() const { return m_pNotices; }

Q_SIGNALS:
    // The close rules let the window close: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void CreateActions();
    QMenu *CreateMenu(int nMenuId);
    void CreateMenuBar();
    void CreateToolBar();
    void CreateStatusBar();
    void CreatePane();
    void UpdateRecentMenu();
    void FillToolbarsMenu();
    void UpdateTitle();

    CSessionWindow *CreateSessionWindow(_TUNDATA *pData);
    void OnNewSessionWindow();
    void OnSetAppLook(int nLook);
    void OnAbout();
    void OnWindowManager();
    void OnCustomize();
    // View > Reconnect Dropped Servers, as stored in the settings (on by default).
    static bool LoadReconnect();
    static void StoreReconnect(bool bReconnect);
    // View > Start at Login: writes the autostart entry for the file now open,
    // or removes it. The entry keeps the file it was written for: opening or
    // saving another never changes what starts at login unattended; an entry
    // that names another file (or none it can tell) is changed only after the
    // user chose so.
    void OnStartAtLogin();
    void AskAboutOtherLoginFile(const std::optional<QString> &strEntryFile);
    // Empty when written; else what the user must read.
    QString WriteAutostartEntry();
    // The entry is another program's file too: looked at when a menu opens and
    // after a command. The menu item's tips name the file that it starts.
    void LookAtAutostartEntry();

    // The file commands.
    bool IsAllIdle() const;
    // The first time the window goes to the tray, a notification says where.
    void TellHiddenOnce();
    void CancelQuestions();
    void EndWhenSettled();
    void KeepUnsavedChanges();
    bool AskSaveChanges();
    void OnFileOpen();
    // False when nothing was written: the save failed or its dialog was cancelled.
    bool OnFileSave();
    bool OnFileSaveAs();
    void OnRecentFile(int nIndex);
    void OnImportSshConfig();
    void OnExportSshConfig();
    // A file dialog for another kind of file than a tunnel list (tests answer
    // it through the same hook); empty for a cancel.
    QString AskOtherFile(bool bSave, const QString &strTitle, const QString &strStart);

    CDesktopNotifier m_notifier;
    std::unique_ptr<CTunDocument> m_pDocument;
    CDataView *m_wndView = nullptr;
    CServerNotices *m_pNotices = nullptr;
    CTrayIcon *m_pTray = nullptr;
    bool m_bQuitting = false;
    bool m_bEnding = false;
    int m_nEndRounds = 0;
    bool m_bStartsAtLogin = false;
    _TUNDATA *m_pPending = nullptr;
    CSessionWindow *m_pCreated = nullptr;
    QString m_strPathName;
    QString m_strBaseTitle;
    QMdiArea *m_pMdiArea = nullptr;
    QToolBar *m_wndToolBar = nullptr;
    QMenu *m_pEditMenu = nullptr;
    QMenu *m_pFileMenu = nullptr;
    QMenu *m_pToolbarsMenu = nullptr;
    QAction *m_pRecentPlaceholder = nullptr;
    QList<QAction *> m_aRecentActions;
    CLockIndicators *m_pIndicators = nullptr;
    QHash<int, QAction *> m_aActions;
    CRecentFileList m_recent;
    int m_nAppLook;
    std::function<void()> m_fnWebUpdate;
    std::function<bool()> m_fnWebUpdateRunning;
};
