/*
 * Builds the main window and routes its commands. One action is made for each command id, and
 * menus and toolbar share it, so a state set once shows in both. A triggered action goes to
 * OnCommand, which refreshes the states, refuses a disabled command and otherwise runs it or
 * passes it to the active session window. UpdateCommandStates also runs when a menu opens, the
 * active tab changes, or the document or its session host reports a change. The Explorer pane gets
 * its session windows through a factory callback into this class.
 */
#include "app/MainFrame.h"

#include "app/AboutDlg.h"
#include "app/AppLook.h"
#include "app/CustomizeDlg.h"
#include "app/LockIndicators.h"
#include "app/ServerNotices.h"
#include "app/TrayIcon.h"
#include "app/WindowsDlg.h"
#include "console/ChildFrame.h"
#include "engine/TunDocument.h"
#include "explorer/DataView.h"
#include "explorer/ViewTree.h"
#include "model/TunModel.h"
#include "resources/CommandTables.h"
#include "resources/ImageStrip.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"

#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>

namespace {

// How long a notice of the session host stays in the status bar.
constexpr int kNoticeShownMs = 15000;
// The setting of View > Reconnect Dropped Servers.
const QString kReconnectValue = QStringLiteral("ReconnectDroppedServers");

// The commands that reach the active session window's console.
constexpr int kEditCommands[] = {ID_EDIT_CLEAR, ID_EDIT_COPY, ID_EDIT_PASTE};

// The desktop's own keys for a standard command. Some desktops name none for Save
// As or Exit; those get the key most desktops use, so that every file command has
// a key.
QList<QKeySequence> DesktopKeys(QKeySequence::StandardKey key, const QKeySequence &fallback)
{
    const QList<QKeySequence> aKeys = QKeySequence::keyBindings(key);
    return aKeys.isEmpty() ? QList<QKeySequence>{fallback} : aKeys;
}

} // namespace

CMainFrame::CMainFrame(QWidget *pParent)
    : QMainWindow(pParent), m_pDocument(std::make_unique<CTunDocument>()), m_pMdiArea(new QMdiArea),
      m_nAppLook(AppLook::Load())
{
    setObjectName(QStringLiteral("MainFrame"));
    m_strBaseTitle = QStringLiteral("Velmora");
    resize(900, 600);

    AppLook::Apply(m_nAppLook);

    m_pMdiArea->setViewMode(QMdiArea::TabbedView);
    m_pMdiArea->setTabsClosable(false);
    m_pMdiArea->setTabsMovable(true);
    m_pMdiArea->setDocumentMode(true);
    setCentralWidget(m_pMdiArea);
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, &CMainFrame::UpdateCommandStates);

    // The order matters: the menu bar and the toolbar look up actions made by CreateActions, and
    // UpdateCommandStates uses the Edit menu pointer that CreateMenuBar sets, so no session window
    // may be activated before that.
    CreateActions();
    CreateMenuBar();
    CreateToolBar();
    CreateStatusBar();
    CreatePane();
    m_pTray = new CTrayIcon(*this);

    m_recent.Load();
    UpdateRecentMenu();

    // The commands' states follow the document's news.
    CSessionHost &host = m_pDocument->Host();
    connect(&host, &CSessionHost::StateChanged, this, &CMainFrame::UpdateCommandStates);
    connect(&host, &CSessionHost::JobsEnded, this, &CMainFrame::UpdateCommandStates);
    connect(m_pDocument.get(), &CTunDocument::FileChanged, this, &CMainFrame::UpdateCommandStates);

    UpdateTitle();
    LookAtAutostartEntry();
    UpdateCommandStates();
}

CMainFrame::~CMainFrame()
{
    // The pane was given the document by reference and is a child widget. Left to Qt, it would be
    // deleted in the base class destructor, when the member m_pDocument is already gone.
    delete m_wndView;
    m_wndView = nullptr;
    // Every session ends before the session windows go with the area.
    m_pDocument->Close();
}

void CMainFrame::CreateActions()
{
    QList<int> aIds = {ID_FILE_OPEN,
                       ID_FILE_SAVE,
                       ID_FILE_SAVE_AS,
                       ID_APP_EXIT,
                       ID_VIEW_STATUS_BAR,
                       ID_APP_ABOUT,
                       ID_WEB_UPDATE,
                       ID_VIEW_CUSTOMIZE,
                       ID_WINDOW_MANAGER,
                       ID_EDIT_CLEAR,
                       ID_EDIT_COPY,
                       ID_EDIT_PASTE,
                       ID_VIEW_RECONNECT,
                       ID_VIEW_START_AT_LOGIN,
                       ID_VIEW_NOTIFICATIONS,
                       ID_FILE_IMPORT_SSH_CONFIG,
                       ID_FILE_EXPORT_SSH_CONFIG};
    // Both loops count through ids, so the looks between these two bounds, and the recent file ids
    // from ID_FILE_MRU_FILE1 on, must stay consecutive.
    for (int nLook = ID_VIEW_APPLOOK_WIN_2000; nLook <= ID_VIEW_APPLOOK_OFF_2007_AQUA; ++nLook)
        aIds.append(nLook);
    for (int i = 0; i < CRecentFileList::kMaxEntries; ++i)
        aIds.append(ID_FILE_MRU_FILE1 + i);

    // An action group is exclusive by default: checking one look unchecks the one before, so
    // UpdateCommandStates only has to check the current look.
    auto *pLooks = new QActionGroup(this);
    for (const int nId : aIds) {
        auto *pAction = new QAction(this);
        pAction->setData(nId);
        pAction->setStatusTip(StringTable::StatusText(nId));
        pAction->setToolTip(StringTable::ToolTipText(nId));
        connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
        if (AppLook::IsLook(nId)) {
            pAction->setCheckable(true);
            pLooks->addAction(pAction);
        }
        m_aActions.insert(nId, pAction);
    }
    Action(ID_VIEW_STATUS_BAR)->setCheckable(true);
    Action(ID_VIEW_RECONNECT)->setCheckable(true);
    Action(ID_VIEW_START_AT_LOGIN)->setCheckable(true);
    Action(ID_VIEW_NOTIFICATIONS)->setCheckable(true);
    Action(ID_VIEW_CUSTOMIZE)->setText(StringTable::Load(IDS_TOOLBAR_CUSTOMIZE));
    Action(ID_WINDOW_MANAGER)->setText(StringTable::Load(IDS_WINDOWS_MANAGER));
    Action(ID_EDIT_COPY)->setShortcut(QKeySequence::Copy);
    // With the default context the copy key would act in the whole window; this one limits it to
    // when the focus is inside a widget that carries the action.
    Action(ID_EDIT_COPY)->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The menus show these keys after the commands' texts.
    Action(ID_FILE_OPEN)->setShortcuts(DesktopKeys(QKeySequence::Open, Qt::CTRL | Qt::Key_O));
    Action(ID_FILE_SAVE)->setShortcuts(DesktopKeys(QKeySequence::Save, Qt::CTRL | Qt::Key_S));
    Action(ID_FILE_SAVE_AS)
        ->setShortcuts(DesktopKeys(QKeySequence::SaveAs, Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    Action(ID_APP_EXIT)->setShortcuts(DesktopKeys(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q));
}

QMenu *CMainFrame::CreateMenu(int nMenuId)
{
    // nMenuId must be an id that FindMenuRes knows, since the result is used directly. Submenus
    // are built by recursion, so the tables must not lead back to a menu that is still being
    // built.
    const MenuRes *pRes = FindMenuRes(nMenuId);
    auto *pMenu = new QMenu(QString::fromUtf8(pRes->pszTitle), this);
    for (const MenuItemRes &item : pRes->items) {
        // Tested before the separator case, so an entry with a submenu counts as one even if its
        // own id is 0.
        if (item.nSubMenu != 0) {
            QMenu *pSub = CreateMenu(item.nSubMenu);
            pSub->setTitle(QString::fromUtf8(item.pszText));
            pMenu->addMenu(pSub);
            if (item.nSubMenu == IDR_POPUP_TOOLBARS)
                m_pToolbarsMenu = pSub;
        } else if (item.nId == 0) {
            pMenu->addSeparator();
        } else if (item.nId == ID_FILE_MRU_FILE1) {
            // The table holds one line for the recent files. It becomes a disabled placeholder,
            // which CreateMenuBar later uses as the place to insert the real entries.
            m_pRecentPlaceholder = pMenu->addAction(QString::fromUtf8(item.pszText));
            m_pRecentPlaceholder->setEnabled(false);
        } else if (item.nId == ID_MAIN_TOOLBAR) {
            // Filled with the toolbars and panes each time it opens.
        } else if (QAction *pAction = Action(item.nId)) {
            // The menu shows its own text; the shortcut after the tab is the action's.
            pAction->setText(QString::fromUtf8(item.pszText).section(u'\t', 0, 0));
            pMenu->addAction(pAction);
        }
    }
    // Qt calls slots in the order they were connected. The autostart entry is looked at first
    // because UpdateCommandStates then sets the check mark from m_bStartsAtLogin.
    connect(pMenu, &QMenu::aboutToShow, this, &CMainFrame::LookAtAutostartEntry);
    connect(pMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    return pMenu;
}

// The menus of both menu bars are built once; the Edit menu shows while a session
// window is active, which is what switching between menus 128 and 130 did.
void CMainFrame::CreateMenuBar()
{
    const MenuBarRes *pBar = FindMenuBarRes(IDR_VELMORATYPE);
    for (const int nPopup : pBar->popups) {
        QMenu *pMenu = CreateMenu(nPopup);
        menuBar()->addMenu(pMenu);
        if (nPopup == IDR_POPUP_EDIT)
            m_pEditMenu = pMenu;
        if (nPopup == IDR_POPUP_FILE)
            m_pFileMenu = pMenu;
    }
    // The Windows dialog has a menu of its own, before Help.
    auto *pWindowMenu = new QMenu(tr("&Window"), this);
    pWindowMenu->addAction(Action(ID_WINDOW_MANAGER));
    connect(pWindowMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    const QList<QAction *> aMenus = menuBar()->actions();
    // insertMenu places the menu before the given action, so the last popup of the table has to be
    // Help; with an empty bar the null pointer makes it append.
    menuBar()->insertMenu(aMenus.isEmpty() ? nullptr : aMenus.last(), pWindowMenu);
    // The recent files replace their placeholder, which shows only while none is listed.
    for (int i = 0; i < CRecentFileList::kMaxEntries; ++i) {
        // Each action goes in directly before the placeholder, so counting upwards leaves the
        // entries in index order.
        QAction *pAction = Action(ID_FILE_MRU_FILE1 + i);
        m_pFileMenu->insertAction(m_pRecentPlaceholder, pAction);
        m_aRecentActions.append(pAction);
    }
    // CreateMenu set this pointer while walking the tables, which therefore must contain the
    // Toolbars popup; the File and Edit popups are relied on in the same way.
    connect(m_pToolbarsMenu, &QMenu::aboutToShow, this, &CMainFrame::FillToolbarsMenu);
}

void CMainFrame::CreateToolBar()
{
    m_wndToolBar = addToolBar(StringTable::Load(IDS_TOOLBAR_STANDARD));
    // QMainWindow recognises a toolbar in a saved layout by its object name, so a changed name
    // would no longer match a stored position.
    m_wndToolBar->setObjectName(QStringLiteral("ToolBar%1").arg(ID_MAIN_TOOLBAR));
    m_wndToolBar->setIconSize(QSize(16, 16));
    const ToolbarRes *pRes = FindToolbarRes(IDR_MAINFRAME);
    // One image per button in bar order; the menus show the same images.
    const QList<QIcon> aImages = ImageStrip::Load(pRes->nImages);
    // Counts buttons only: for the ids {A, B, 0, C} the images 0, 1 and 2 go to A, B and C. A
    // button beyond the last image is still added, just without an icon of its own from the strip.
    qsizetype nImage = 0;
    for (const int nId : pRes->buttons) {
        if (nId == 0) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction *pAction = Action(nId);
        if (nImage < aImages.size())
            pAction->setIcon(aImages[nImage]);
        ++nImage;
        m_wndToolBar->addAction(pAction);
    }
}

void CMainFrame::CreateStatusBar()
{
    // The idle text stays in the message area; a command's status text covers it
    // while the command is pointed at.
    auto *pIdle = new QLabel(tr("Ready"));
    pIdle->setObjectName(QStringLiteral("IdleMessage"));
    statusBar()->addWidget(pIdle, 1);
    m_pIndicators = new CLockIndicators(statusBar());
}

void CMainFrame::CreatePane()
{
    m_wndView = new CDataView(*m_pDocument, this);
    m_wndView->setAllowedAreas(Qt::AllDockWidgetAreas);
    m_wndView->setMinimumWidth(200);
    addDockWidget(Qt::LeftDockWidgetArea, m_wndView);
    m_wndView->SetSessionWindowFactory(
        [this](_TUNDATA *pData) { return CreateSessionWindow(pData); });
    // A click on a server whose window the user closed brings the window back.
    connect(m_wndView->Tree(), &CViewTree::LeftButtonPressed, this, [this](const QPoint &pos) {
        // A click that hits no record, or a record whose window is not a CChildFrame, leaves
        // pFrame null and does nothing here.
        const _TUNDATA *pData = CViewTree::GetItemData(m_wndView->Tree()->HitTest(pos));
        if (auto *pFrame = pData ? dynamic_cast<CChildFrame *>(pData->pSessionWnd) : nullptr)
            pFrame->ShowSessionWindow();
    });
    // Wide enough for a server's text with its port at the default font.
    resizeDocks({m_wndView}, {320}, Qt::Horizontal);

    // The reconnect setting, the notice handler and the notifications are in place before Start,
    // so nothing the host reports from then on is missed.
    CSessionHost &host = m_pDocument->Host();
    host.SetReconnect(LoadReconnect());
    host.SetNoticeHandler([this](const QString &strLine) {
        qWarning("velmora: %s", qUtf8Printable(strLine));
        statusBar()->showMessage(strLine, kNoticeShownMs);
    });
    m_pNotices = new CServerNotices(host, m_notifier, this);
    m_pNotices->SetEnabled(CServerNotices::LoadEnabled());
    host.Start();
}

bool CMainFrame::LoadReconnect()
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    // Without a stored value the answer is true. StoreReconnect must open the settings under the
    // same two names, or its value would not be found here.
    return settings.value(kReconnectValue, true).toBool();
}

void CMainFrame::StoreReconnect(bool bReconnect)
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.setValue(kReconnectValue, bReconnect);
}

// The pane names the record first and then asks for its window, as it did with a
// pending record and command 500.
CSessionWindow *CMainFrame::CreateSessionWindow(_TUNDATA *pData)
{
    // m_pPending and m_pCreated carry the argument and the result, as OnNewSessionWindow has
    // neither. m_pCreated is cleared after use, so a null pData returns null and not the window of
    // an earlier call.
    m_pPending = pData;
    OnNewSessionWindow();
    CSessionWindow *pCreated = m_pCreated;
    m_pCreated = nullptr;
    return pCreated;
}

void CMainFrame::OnNewSessionWindow()
{
    if (!m_pPending)
        return;
    const QString strText = CTunModel::GetText(m_pPending);
    auto *pFrame = new CChildFrame;
    // The area takes ownership of the frame. It has to be added before it can be maximized in the
    // area or made its active window.
    m_pMdiArea->addSubWindow(pFrame);
    pFrame->SetSessionTitle(strText);
    pFrame->showMaximized();
    m_pMdiArea->setActiveSubWindow(pFrame);
    m_pCreated = pFrame;
    m_pPending = nullptr;
}

CChildFrame *CMainFrame::ActiveSessionWindow() const
{
    // currentSubWindow keeps its answer while another program is in front, whereas activeSubWindow
    // would give null then and the Edit menu would vanish with the focus.
    return qobject_cast<CChildFrame *>(m_pMdiArea->currentSubWindow());
}

bool CMainFrame::OnCommand(int nId)
{
    // Makes the enabled test below current. It also undoes the flip that a checkable action gives
    // its own mark when triggered: the mark returns to the real state, the command changes that
    // state, and the refresh at the end shows the result.
    UpdateCommandStates();
    QAction *pAction = Action(nId);
    if (!pAction || !pAction->isEnabled())
        return false;
    // The offset from the first id is the index in the list: ID_FILE_MRU_FILE1 + 2 opens entry 2,
    // the third.
    if (nId >= ID_FILE_MRU_FILE1 && nId < ID_FILE_MRU_FILE1 + CRecentFileList::kMaxEntries) {
        OnRecentFile(nId - ID_FILE_MRU_FILE1);
        return true;
    }
    if (AppLook::IsLook(nId)) {
        OnSetAppLook(nId);
        UpdateCommandStates();
        return true;
    }
    switch (nId) {
    case ID_FILE_OPEN:
        OnFileOpen();
        break;
    case ID_FILE_SAVE:
        OnFileSave();
        break;
    case ID_FILE_SAVE_AS:
        OnFileSaveAs();
        break;
    case ID_FILE_IMPORT_SSH_CONFIG:
        OnImportSshConfig();
        break;
    case ID_FILE_EXPORT_SSH_CONFIG:
        OnExportSshConfig();
        break;
    case ID_APP_EXIT:
        close();
        break;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisible());
        break;
    case ID_APP_ABOUT:
        OnAbout();
        break;
    case ID_WEB_UPDATE:
        // Cannot be empty here: UpdateCommandStates enables this command only while a handler is
        // set, and a disabled command was refused above.
        m_fnWebUpdate();
        break;
    case ID_VIEW_CUSTOMIZE:
        OnCustomize();
        break;
    case ID_VIEW_RECONNECT:
        // The stored value is what gets toggled; the host is then set from a fresh read, and the
        // menu's mark follows the host.
        StoreReconnect(!LoadReconnect());
        m_pDocument->Host().SetReconnect(LoadReconnect());
        break;
    case ID_VIEW_START_AT_LOGIN:
        OnStartAtLogin();
        break;
    case ID_VIEW_NOTIFICATIONS:
        CServerNotices::StoreEnabled(!CServerNotices::LoadEnabled());
        if (m_pNotices)
            m_pNotices->SetEnabled(CServerNotices::LoadEnabled());
        break;
    case ID_WINDOW_MANAGER:
        OnWindowManager();
        break;
    default:
        // Ids without a case above, such as the edit commands, belong to the active session
        // window. Its answer is returned as it is, without the refresh that follows the other
        // commands.
        if (CChildFrame *pFrame = ActiveSessionWindow())
            return pFrame->OnCmdMsg(nId);
        return false;
    }
    LookAtAutostartEntry();
    UpdateCommandStates();
    return true;
}

void CMainFrame::UpdateCommandStates()
{
    const bool bIdle = IsAllIdle();
    // Export is not in this list, so it stays available while the document is not idle.
    for (const int nId : {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_IMPORT_SSH_CONFIG})
        Action(nId)->setEnabled(bIdle);
    // An empty m_fnWebUpdateRunning counts as no run going, so a handler alone is enough to enable
    // the command.
    Action(ID_WEB_UPDATE)
        ->setEnabled(m_fnWebUpdate && !(m_fnWebUpdateRunning && m_fnWebUpdateRunning()));
    Action(ID_WINDOW_MANAGER)->setEnabled(!m_pMdiArea->subWindowList().isEmpty());
    Action(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisible());
    Action(ID_VIEW_RECONNECT)->setChecked(m_pDocument->Host().Reconnects());
    Action(ID_VIEW_START_AT_LOGIN)->setChecked(m_bStartsAtLogin);
    Action(ID_VIEW_NOTIFICATIONS)->setChecked(m_pNotices && m_pNotices->IsEnabled());
    if (QAction *pLook = Action(m_nAppLook))
        pLook->setChecked(true);

    CChildFrame *pFrame = ActiveSessionWindow();
    // The entry in the menu bar is the menu's action; calling setVisible on the QMenu itself would
    // pop it up instead.
    m_pEditMenu->menuAction()->setVisible(pFrame != nullptr);
    for (const int nId : kEditCommands) {
        // No value means that there is no session window or that it does not know the command;
        // both end as disabled.
        const std::optional<bool> bEnabled =
            pFrame ? pFrame->IsCommandEnabled(nId) : std::optional<bool>();
        Action(nId)->setEnabled(bEnabled.value_or(false));
    }
}

void CMainFrame::OnSetAppLook(int nLook)
{
    // Override cursors are stacked, so each set needs its restore: a return added in between would
    // leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_nAppLook = nLook;
    AppLook::Apply(nLook);
    update();
    AppLook::Store(nLook);
    QApplication::restoreOverrideCursor();
}

void CMainFrame::OnAbout()
{
    CAboutDlg dlg(this);
    dlg.exec();
}

void CMainFrame::OnWindowManager()
{
    CWindowsDlg dlg(m_pMdiArea, this);
    dlg.exec();
}

void CMainFrame::OnCustomize()
{
    // The main window's own bars; the Explorer's toolbar is fixed in its pane.
    QList<QToolBar *> aBars = findChildren<QToolBar *>(Qt::FindDirectChildrenOnly);
    CCustomizeDlg dlg(aBars, this);
    dlg.exec();
}

void CMainFrame::SetWebUpdateHandler(std::function<void()> fnHandler,
                                     std::function<bool()> fnIsRunning)
{
    m_fnWebUpdate = std::move(fnHandler);
    m_fnWebUpdateRunning = std::move(fnIsRunning);
    // The command was disabled as long as no handler was set; without this refresh it would stay
    // so until the next event that updates the states.
    UpdateCommandStates();
}

// The pane menu: the toolbars and panes to show or hide, and the customize item.
QMenu *CMainFrame::createPopupMenu()
{
    // Qt makes this list from the toolbars and dock widgets, and returns null when there are none.
    // The caller has to delete the menu.
    QMenu *pMenu = QMainWindow::createPopupMenu();
    if (!pMenu)
        pMenu = new QMenu(this);
    pMenu->addSeparator();
    pMenu->addAction(Action(ID_VIEW_CUSTOMIZE));
    return pMenu;
}

void CMainFrame::FillToolbarsMenu()
{
    // clear deletes only actions that the menu owns. The show and hide actions belong to their
    // bars and panes and the customize action to this window, so they survive to be added again on
    // the next opening.
    m_pToolbarsMenu->clear();
    QMenu *pList = createPopupMenu();
    for (QAction *pAction : pList->actions())
        m_pToolbarsMenu->addAction(pAction);
    pList->deleteLater();
}
