/*
 * Drives a real main window whose three servers each have a console window in a tabbed QMdiArea,
 * and checks which tabs exist and which is active after windows are closed, written to or retired.
 * The fixture opens a tunnel file, makes beta active and waits until its console shows a line, so
 * each test starts from the same state. ExpectTabbed() is the shared check that the area is still
 * in order after a change. Output and window changes may arrive through the event loop, so tests
 * wait or process events before they look. The last two tests open modal dialogs from menu
 * commands and read their lists through InspectModal().
 */
#include "AppTestSupport.h"

#include "app/CustomizeDlg.h"
#include "app/MainFrame.h"
#include "app/WindowsDlg.h"
#include "console/ChildFrame.h"
#include "console/OutBox.h"
#include "explorer/DataView.h"
#include "explorer/ExplorerTestSupport.h"
#include "resources/Resource.h"

#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

// A main window with the servers alpha, beta and gamma, each in its tab, beta's
// active and its console holding a line.
class SessionWindows : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        const QString strFile = TempPath(QStringLiteral("three.tun"));
        WriteTunnelFile(strFile,
                        {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
        m_pMain = std::make_unique<CMainFrame>();
        m_pMain->show();
        ASSERT_TRUE(m_pMain->OpenTunnelFile(strFile));
        ASSERT_EQ(Area()->subWindowList().size(), 3);
        m_pBeta = Server(1);
        Area()->setActiveSubWindow(Window(m_pBeta));
        ASSERT_EQ(m_pMain->ActiveSessionWindow(), Window(m_pBeta));
        Window(m_pBeta)->GetStdOut()->Print(u"before the close\r\n");
        // Printed text reaches the console later, from the event loop; a test that closed the
        // window before that could not tell lost text from text that had not arrived.
        ASSERT_TRUE(WaitUntil([&] {
            return Window(m_pBeta)->Console()->toPlainText().contains("before the close");
        }));
    }
    void TearDown() override
    {
        // The main window must be gone before the base fixture cleans up what the window was
        // using.
        m_pMain.reset();
        AppTest::TearDown();
    }

    QMdiArea *Area() const { return m_pMain->MdiArea(); }
    QTabBar *Tabs() const
    {
        // Only direct children are searched, so a tab bar deeper inside one of the session windows
        // is not mistaken for the area's own. The result is null while the area has none.
        return Area()->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly);
    }
    _TUNDATA *Server(int n) const
    {
        // Children stand in the order of the names given to WriteTunnelFile: 0 is alpha, 1 beta, 2
        // gamma.
        return m_pMain->View()->Model().Internet()->aChildren[size_t(n)];
    }
    static CChildFrame *Window(const _TUNDATA *pData)
    {
        // Gives null both for an entry without a window and for a window of another class.
        return dynamic_cast<CChildFrame *>(pData->pSessionWnd);
    }
    // The area shows its windows as tabs: one of them active and maximized over the
    // whole area, and the Edit menu there for its console.
    void ExpectTabbed(int nWindows) const
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_EQ(Area()->subWindowList().size(), nWindows);
        ASSERT_NE(Tabs(), nullptr);
        EXPECT_EQ(Tabs()->count(), nWindows);
        QMdiSubWindow *pActive = Area()->activeSubWindow();
        ASSERT_NE(pActive, nullptr);
        EXPECT_TRUE(pActive->isMaximized());
        EXPECT_EQ(m_pMain->ActiveSessionWindow(), pActive);
        // The states are refreshed by hand, so the menu check does not depend on when the main
        // window would next do it.
        m_pMain->UpdateCommandStates();
        EXPECT_TRUE(m_pMain->EditMenu()->menuAction()->isVisible());
    }

    std::unique_ptr<CMainFrame> m_pMain;
    // An entry of the main window's model. The DeleteEntry case does not touch it again once the
    // command has run.
    _TUNDATA *m_pBeta = nullptr;
};

enum class EClose
{
    DeleteEntry, // the entry goes, with its window
    UserClose,   // the window's own close
};

struct SCloseCase
{
    const char *pszName;
    EClose how;
};

void PrintTo(const SCloseCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ActiveWindowClose : public SessionWindows, public ::testing::WithParamInterface<SCloseCase>
{
};

TEST_P(ActiveWindowClose, LeavesTheOthersTabbed)
{
    switch (GetParam().how) {
    case EClose::DeleteEntry:
        // The delete command takes no argument and works on the tree's current item, so beta must
        // be made current first.
        m_pMain->View()->Tree()->setCurrentItem(m_pMain->View()->FindItem(m_pBeta));
        ASSERT_TRUE(m_pMain->View()->OnCommand(ID_DELETE_ITEM));
        break;
    case EClose::UserClose:
        ASSERT_TRUE(Window(m_pBeta)->close());
        break;
    }
    // Lets work that the close left in the event queue run before the area is counted.
    QCoreApplication::processEvents();
    ExpectTabbed(2);
    // Two windows could also remain if the wrong one had gone, so the titles are checked for
    // beta's.
    for (QMdiSubWindow *pWindow : Area()->subWindowList())
        EXPECT_NE(pWindow->windowTitle(), QStringLiteral("user@beta:22"));
}

INSTANTIATE_TEST_SUITE_P(Closes, ActiveWindowClose,
                         ::testing::Values(SCloseCase{"DeleteEntry", EClose::DeleteEntry},
                                           SCloseCase{"UserClose", EClose::UserClose}),
                         [](const auto &info) { return std::string(info.param.pszName); });

enum class EReturn
{
    EntryClicked,
    ServerWrites,
};

struct SReturnCase
{
    const char *pszName;
    EReturn how;
};

void PrintTo(const SReturnCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ClosedWindow : public SessionWindows, public ::testing::WithParamInterface<SReturnCase>
{
};

// The user closed the window; it comes back as the active tab with the same console
// and everything it held, and the other tabs stay as they were.
TEST_P(ClosedWindow, ComesBackWithItsText)
{
    CChildFrame *pBeta = Window(m_pBeta);
    // A QPointer turns null when the console is deleted, so the test can tell a kept console from
    // one that was destroyed and built anew.
    const QPointer<COutBox> pConsole = pBeta->Console();
    ASSERT_TRUE(pBeta->close());
    // Closing takes the window out of the area but does not delete it; the test goes on using
    // pBeta.
    ASSERT_EQ(Area()->subWindowList().indexOf(pBeta), -1);

    switch (GetParam().how) {
    case EReturn::EntryClicked: {
        CViewTree *pTree = m_pMain->View()->Tree();
        // visualItemRect() answers in viewport coordinates, which is why the click is sent to the
        // viewport and not to the tree itself.
        const QRect row = pTree->visualItemRect(m_pMain->View()->FindItem(m_pBeta));
        QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {},
                          QPoint(row.left() + 40, row.center().y()));
        break;
    }
    case EReturn::ServerWrites:
        // A connect error arrives while the window is closed.
        pBeta->GetStdOut()->Print(u"ssh: connect to host beta port 22: Connection refused\r\n");
        break;
    }

    // The window may return only after some events have run, so the test waits for it instead of
    // looking once.
    ASSERT_TRUE(WaitUntil([&] { return Area()->subWindowList().contains(pBeta); }));
    EXPECT_EQ(Area()->activeSubWindow(), pBeta);
    EXPECT_EQ(pBeta->Console(), pConsole.data());
    // The comparison above would also hold if both pointers were null; this rules that out before
    // the console is used.
    ASSERT_FALSE(pConsole.isNull());
    EXPECT_TRUE(pConsole->isVisible());
    EXPECT_TRUE(pConsole->toPlainText().contains("before the close"));
    // The window coming back and the text showing in it are separate events, so the new line gets
    // a wait of its own.
    if (GetParam().how == EReturn::ServerWrites) {
        EXPECT_TRUE(WaitUntil([&] { return pConsole->toPlainText().contains("refused"); }))
            << pConsole->toPlainText().toStdString() << pConsole->isVisible()
            << pConsole->KeptText().Text().toString().toStdString();
    }
    ExpectTabbed(3);
    // QMdiArea keeps its tabs in creation order, while the default list order need not be the
    // same; asking for that order makes the index valid for tabText().
    const QList<QMdiSubWindow *> aOrder = Area()->subWindowList(QMdiArea::CreationOrder);
    EXPECT_EQ(Tabs()->tabText(int(aOrder.indexOf(pBeta))), QStringLiteral("user@beta:22"));
}

INSTANTIATE_TEST_SUITE_P(Returns, ClosedWindow,
                         ::testing::Values(SReturnCase{"EntryClicked", EReturn::EntryClicked},
                                           SReturnCase{"ServerWrites", EReturn::ServerWrites}),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Only a closed window comes forward when its server writes; an open one in the
// background stays there.
TEST_F(SessionWindows, WriteToAWindowInTheBackgroundLeavesTheActiveTab)
{
    CChildFrame *pAlpha = Window(Server(0));
    pAlpha->GetStdOut()->Print(u"background line\r\n");
    ASSERT_TRUE(WaitUntil([&] {
        // KeptText() is read here instead of the visible text, because alpha's tab is in the
        // background while the line arrives.
        return pAlpha->Console()->KeptText().Text().toString().contains("background line");
    }));
    // Gives a wrong activation the chance to happen before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(Area()->activeSubWindow(), Window(m_pBeta));
}

// A window whose entry was deleted while a job still held it never comes back.
TEST_F(SessionWindows, RetiredWindowStaysClosedWhenWrittenTo)
{
    CChildFrame *pBeta = Window(m_pBeta);
    // The output is fetched before the window is hidden, like a job that still holds it when the
    // entry goes.
    CStdOut *pOut = pBeta->GetStdOut();
    pBeta->HideSessionWindow();
    pOut->Print(u"late line\r\n");
    // There is no event to wait for when nothing should happen, so the test allows a fixed time in
    // which the window could wrongly return.
    QTest::qWait(300);
    EXPECT_EQ(Area()->subWindowList().indexOf(pBeta), -1);
    ExpectTabbed(2);
}

// Runs fnCommand and hands fnInspect the modal dialog it opens, then closes that.
void InspectModal(const std::function<void()> &fnCommand,
                  const std::function<void(QWidget *)> &fnInspect)
{
    bool bSeen = false;
    // The timer is set before the command because fnCommand returns only after the modal dialog
    // closes; it fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget *pModal = QApplication::activeModalWidget();
        if (pModal) {
            bSeen = true;
            fnInspect(pModal);
            // A failed ASSERT inside fnInspect returns only from that function, so the dialog is
            // still closed and the command does not hang.
            pModal->close();
        }
    });
    fnCommand();
    EXPECT_TRUE(bSeen);
}

TEST_F(SessionWindows, WindowMenuOpensTheWindowsDialog)
{
    QAction *pWindows = m_pMain->Action(ID_WINDOW_MANAGER);
    QMenu *pWindowMenu = nullptr;
    for (QAction *pMenu : m_pMain->menuBar()->actions()) {
        // The menu is found by the action it holds, so its title can be checked afterwards as a
        // result and not assumed.
        if (pMenu->menu() && pMenu->menu()->actions().contains(pWindows))
            pWindowMenu = pMenu->menu();
    }
    ASSERT_NE(pWindowMenu, nullptr);
    EXPECT_EQ(pWindowMenu->title(), QStringLiteral("&Window"));
    EXPECT_EQ(pWindows->text(), QStringLiteral("&Windows..."));
    m_pMain->UpdateCommandStates();
    ASSERT_TRUE(pWindows->isEnabled());

    QStringList aListed;
    InspectModal([&] { pWindows->trigger(); },
                 [&](QWidget *pModal) {
                     auto *pDlg = qobject_cast<CWindowsDlg *>(pModal);
                     ASSERT_NE(pDlg, nullptr);
                     for (int i = 0; i < pDlg->List()->count(); ++i)
                         aListed.append(pDlg->List()->item(i)->text());
                 });
    EXPECT_EQ(aListed.size(), 3);
    EXPECT_TRUE(aListed.contains(QStringLiteral("user@beta:22")));
}

TEST_F(SessionWindows, CustomizeOffersOnlyTheMainWindowsToolbars)
{
    QStringList aBars;
    InspectModal([&] { m_pMain->Action(ID_VIEW_CUSTOMIZE)->trigger(); },
                 [&](QWidget *pModal) {
                     auto *pDlg = qobject_cast<CCustomizeDlg *>(pModal);
                     ASSERT_NE(pDlg, nullptr);
                     for (int i = 0; i < pDlg->Bars()->count(); ++i)
                         aBars.append(pDlg->Bars()->item(i)->text());
                 });
    // The whole list is compared, so a toolbar from any other window would make this fail.
    EXPECT_EQ(aBars, QStringList({QStringLiteral("Standard")}));
}

} // namespace
