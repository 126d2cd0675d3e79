/*
 * Drives a whole CMainFrame, mostly through the command ids its menus and buttons use, and checks
 * what the user would then see. Session windows come from small tunnel files written by the test,
 * one window for each server in the file. Commands go through OnCommand or an action's trigger,
 * and UpdateCommandStates is called by hand where a check depends on enabled or visible items. The
 * look and the update set-up pass through QSettings, so those tests depend on the order of
 * storing, building the frame and reading back.
 */
#include "AppTestSupport.h"

#include "app/AboutDlg.h"
#include "app/AppLook.h"
#include "app/CustomizeDlg.h"
#include "app/MainFrame.h"
#include "app/VelmoraApp.h"
#include "app/WindowsDlg.h"
#include "console/ChildFrame.h"
#include "console/OutBox.h"
#include "engine/TunDocument.h"
#include "explorer/DataView.h"
#include "explorer/ExplorerTestSupport.h"
#include "resources/Resource.h"
#include "update/ProgressDlg.h"
#include "widgets/FolderDialog.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <set>

using MainFrameTest = AppTest;

TEST_F(MainFrameTest, BarsPaneAndTimersAreInPlace)
{
    CMainFrame frame;
    EXPECT_EQ(frame.dockWidgetArea(frame.View()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame.MdiArea()->viewMode(), QMdiArea::TabbedView);
    EXPECT_FALSE(frame.MdiArea()->tabsClosable());
    QStringList aButtons;
    QList<QImage> aImages;
    // Separators become "|" so that one list checks both the order and the grouping of the
    // buttons. They have no picture and stay out of the image list.
    for (QAction *pAction : frame.ToolBar()->actions()) {
        aButtons.append(pAction->isSeparator() ? QStringLiteral("|") : pAction->toolTip());
        if (!pAction->isSeparator())
            aImages.append(pAction->icon().pixmap(16, 16).toImage());
    }
    EXPECT_EQ(aButtons, QStringList({"Open", "Save", "|", "Clear", "Copy", "Paste", "|", "About"}));
    // Each button has a picture of its own.
    for (qsizetype i = 0; i < aImages.size(); ++i) {
        EXPECT_FALSE(aImages[i].isNull()) << i;
        // Comparing each picture with the earlier ones covers every pair once: 15 comparisons for
        // the six buttons.
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_NE(aImages[i], aImages[j]) << i << " " << j;
    }
    QStringList aIndicators;
    for (QLabel *pLabel : frame.statusBar()->findChildren<QLabel *>())
        aIndicators.append(pLabel->text());
    // The idle text, then the lock panes.
    EXPECT_EQ(aIndicators, QStringList({"Ready", "CAP", "NUM", "SCRL"}));
    // The keep-alive is the only timer that runs for the tree: the window and its
    // views follow the session host's news, and refresh nothing on a timer.
    auto *pKeepAlive = frame.Document().findChild<QTimer *>(QStringLiteral("KeepAliveTimer"));
    ASSERT_TRUE(pKeepAlive);
    EXPECT_EQ(pKeepAlive->interval(), 10000);
    EXPECT_TRUE(pKeepAlive->isActive());
    // Only an active timer with an interval below 1000 ms fails here; idle timers and slower ones
    // pass.
    for (QTimer *pTimer : frame.findChildren<QTimer *>())
        EXPECT_FALSE(pTimer->isActive() && pTimer->interval() < 1000)
            << pTimer->objectName().toStdString() << " runs every " << pTimer->interval() << " ms";
    // No session window: menu 128, without Edit.
    EXPECT_FALSE(frame.EditMenu()->menuAction()->isVisible());
}

TEST_F(MainFrameTest, SessionWindowTabBringsEditMenuToItsConsole)
{
    const QString strFile = TempPath(QStringLiteral("a.tun"));
    WriteTunnelFile(strFile, {QStringLiteral("alpha")});
    CMainFrame frame;
    frame.show();
    ASSERT_TRUE(frame.OpenTunnelFile(strFile));
    ASSERT_EQ(frame.MdiArea()->subWindowList().size(), 1);
    CChildFrame *pFrame = frame.ActiveSessionWindow();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(pFrame->windowTitle(), QStringLiteral("user@alpha:22"));
    // Brings the menu and actions up to date now, so the checks below need not wait for the frame
    // to do it.
    frame.UpdateCommandStates();
    EXPECT_TRUE(frame.EditMenu()->menuAction()->isVisible());
    EXPECT_FALSE(frame.Action(ID_EDIT_PASTE)->isEnabled());

    pFrame->GetStdOut()->Printf("hello console\r\n");
    // The printed text may reach the console later than the call returns, so it is waited for
    // before it is selected.
    ASSERT_TRUE(WaitUntil([&] {
        return pFrame->Console()->toPlainText().contains(QStringLiteral("hello console"));
    }));
    pFrame->Console()->selectAll();
    // The command names no window; the text on the clipboard shows that the frame passed it on to
    // the active session's console.
    EXPECT_TRUE(frame.OnCommand(ID_EDIT_COPY));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("hello console")));
    EXPECT_TRUE(frame.OnCommand(ID_EDIT_CLEAR));
    EXPECT_TRUE(pFrame->Console()->toPlainText().isEmpty());
}

TEST_F(MainFrameTest, LooksAreDistinctStoredAndRestored)
{
    // A set keeps equal colours once, so nine entries after the looks 210 to 218 mean that no two
    // share a window colour.
    std::set<QRgb> aWindowColours;
    {
        CMainFrame frame;
        EXPECT_EQ(frame.AppLook(), AppLook::kDefault);
        EXPECT_TRUE(frame.Action(AppLook::kDefault)->isChecked());
        for (int nLook = 210; nLook <= 218; ++nLook) {
            ASSERT_TRUE(frame.OnCommand(nLook));
            aWindowColours.insert(QApplication::palette().color(QPalette::Window).rgb());
        }
        EXPECT_EQ(aWindowColours.size(), 9u);
        // The loop ends on 218, so choosing 217 is a change of its own, and it is the value the
        // next frame must find.
        ASSERT_TRUE(frame.OnCommand(217));
        EXPECT_TRUE(frame.Action(217)->isChecked());
        EXPECT_FALSE(frame.Action(214)->isChecked());
    }
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    EXPECT_EQ(settings.value(QStringLiteral("Workspace/ApplicationLook")).toInt(), 217);
    // The palette belongs to the application and outlives the first frame. Without this step the
    // colour of 217 would still be in place, and the last check would pass even if the new frame
    // restored nothing.
    AppLook::Apply(214);
    const QRgb defaultColour = QApplication::palette().color(QPalette::Window).rgb();
    CMainFrame frame;
    EXPECT_EQ(frame.AppLook(), 217);
    EXPECT_TRUE(frame.Action(217)->isChecked());
    EXPECT_NE(QApplication::palette().color(QPalette::Window).rgb(), defaultColour);
}

TEST_F(MainFrameTest, AboutShowsTheBuildVersion)
{
    CAboutDlg dlg;
    EXPECT_EQ(dlg.m_strVersion,
              QStringLiteral("Velmora, Version ") + QStringLiteral(VELMORA_VERSION_STRING));
    auto *pLabel = dlg.findChild<QLabel *>(QStringLiteral("IDC_VERSION"));
    ASSERT_NE(pLabel, nullptr);
    EXPECT_EQ(pLabel->text(), dlg.m_strVersion);
    // The text fits its control.
    EXPECT_LE(pLabel->fontMetrics().horizontalAdvance(pLabel->text()), pLabel->width());
}

TEST_F(MainFrameTest, WindowsDialogActivatesAndClosesSessionWindows)
{
    const QString strFile = TempPath(QStringLiteral("a.tun"));
    WriteTunnelFile(strFile, {QStringLiteral("alpha"), QStringLiteral("beta")});
    CMainFrame frame;
    frame.show();
    ASSERT_TRUE(frame.OpenTunnelFile(strFile));
    ASSERT_EQ(frame.MdiArea()->subWindowList().size(), 2);
    {
        CWindowsDlg dlg(frame.MdiArea());
        ASSERT_EQ(dlg.List()->count(), 2);
        // Starts from an empty selection, so that the command acts on the one row chosen here,
        // whatever the dialog selected when it opened.
        dlg.List()->clearSelection();
        dlg.List()->item(0)->setSelected(true);
        dlg.OnActivate();
        EXPECT_EQ(frame.MdiArea()->currentSubWindow()->windowTitle(),
                  QStringLiteral("user@alpha:22"));
    }
    // A new dialog lists the windows afresh. Closing the second row must take away both the
    // session window and its row, leaving one of each.
    CWindowsDlg dlg(frame.MdiArea());
    dlg.List()->clearSelection();
    dlg.List()->item(1)->setSelected(true);
    dlg.OnCloseWindows();
    ASSERT_EQ(frame.MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(dlg.List()->count(), 1);
}

TEST_F(MainFrameTest, CustomizeHidesAndShowsToolbarButtons)
{
    CMainFrame frame;
    frame.show();
    CCustomizeDlg dlg({frame.ToolBar()});
    // The toolbar holds eight actions, two of them separators, which are not offered here. That
    // leaves six rows, with About last at index 5.
    ASSERT_EQ(dlg.Buttons()->count(), 6);
    QAction *pAbout = frame.Action(ID_APP_ABOUT);
    const QList<QAction *> aBefore = frame.ToolBar()->actions();
    dlg.Buttons()->item(5)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(frame.ToolBar()->actions().contains(pAbout));
    EXPECT_EQ(frame.ToolBar()->actions().size(), aBefore.size() - 1);
    dlg.Buttons()->item(5)->setCheckState(Qt::Checked);
    // The whole list is compared, so About must return to its old place and not merely be present
    // again.
    EXPECT_EQ(frame.ToolBar()->actions(), aBefore);
}

TEST_F(MainFrameTest, PaneMenuListsBarsAndCustomize)
{
    CMainFrame frame;
    // createPopupMenu hands the menu over to its caller, which has to delete it.
    std::unique_ptr<QMenu> pMenu(frame.createPopupMenu());
    QStringList aTexts;
    for (QAction *pAction : pMenu->actions())
        aTexts.append(pAction->text());
    EXPECT_TRUE(aTexts.contains(QStringLiteral("Tunnels View")));
    EXPECT_TRUE(aTexts.contains(QStringLiteral("Standard")));
    EXPECT_TRUE(aTexts.contains(QStringLiteral("Customize...")));
}

// The Help menu's Web Update runs the real update: with no install folder known it
// asks for one, owned by the main window, and a cancel ends it without a word.
TEST_F(MainFrameTest, WebUpdateCommandRunsTheUpdateFromTheHelpMenu)
{
    // Set up as a distributor would; the page is never reached.
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.setValue(QStringLiteral("HTML_UpdatePage"),
                      QStringLiteral("http://127.0.0.1:9/upd/update.htm"));
    settings.setValue(QStringLiteral("UpdaterPublicKeys"),
                      QStringLiteral("RWRxo2y2YZJRApuMP0tn6SClR53Ehc2U5WYMcyCD74bvZJYxowo1AYnP"));
    // The settings are written out before the frame is built and the update reads them.
    settings.sync();
    CMainFrame frame;
    frame.show();
    QAction *pWebUpdate = frame.Action(ID_WEB_UPDATE);
    // The command has no handler until ConnectCommands, so it starts out disabled.
    EXPECT_FALSE(pWebUpdate->isEnabled());
    CVelmoraApp::ConnectCommands(&frame);
    frame.UpdateCommandStates();
    EXPECT_TRUE(pWebUpdate->isEnabled());
    // Looks for the menu that holds the action instead of trusting a position in the menu bar.
    QMenu *pHelp = nullptr;
    for (QAction *pMenu : frame.menuBar()->actions()) {
        if (pMenu->menu() && pMenu->menu()->actions().contains(pWebUpdate))
            pHelp = pMenu->menu();
    }
    ASSERT_NE(pHelp, nullptr);
    EXPECT_EQ(pHelp->title(), QStringLiteral("&Help"));
    EXPECT_EQ(pWebUpdate->text(), QStringLiteral("Web Update"));

    struct SAsked
    {
        QString strInstruction;
        QWidget *pOwner;
    };
    std::vector<SAsked> aAsked;
    // Answers in the user's place: it notes the prompt and the owner, then gives back no folder,
    // which is the cancel.
    CFolderDialog::SetBrowseHook([&](CFolderDialog &dlg) {
        aAsked.push_back({dlg.InstructionText(), dlg.parentWidget()});
        return QString();
    });
    pWebUpdate->trigger();
    // The trigger returns while the run is still going, so the dialog can be found. The QPointer
    // turns null once the dialog is deleted, which is how the test sees the end of the run.
    const QPointer<CProgressDlg> pDlg = frame.findChild<CProgressDlg *>();
    ASSERT_FALSE(pDlg.isNull());
    EXPECT_TRUE(pDlg->isVisible());
    // One run at a time: the command waits for this one to end.
    frame.UpdateCommandStates();
    EXPECT_FALSE(pWebUpdate->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return pDlg.isNull(); }));
    frame.UpdateCommandStates();
    EXPECT_TRUE(pWebUpdate->isEnabled());
    // One entry means that the cancel was accepted and the folder was not asked for again.
    ASSERT_EQ(aAsked.size(), 1u);
    EXPECT_EQ(aAsked[0].strInstruction,
              QStringLiteral("Velmora Application folder not found\nPlease Select"));
    EXPECT_EQ(aAsked[0].pOwner, &frame);
    EXPECT_TRUE(CMessageBox::TakeShown().empty());
}
