#include "ExplorerTestSupport.h"

#include "console/ChildFrame.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "explorer/TunItemDlg.h"
#include "explorer/ViewTree.h"
#include "resources/ImageStrip.h"
#include "resources/Resource.h"
#include "widgets/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Stand-ins for the session jobs: they change the state word as the real jobs do,
// and the held ones wait until the test releases them (or the pool stops them).
std::atomic<bool> g_bRelease{false};

void Hold(CMyWorkerThread *pWorker)
{
    while (!g_bRelease.load() && !pWorker->StopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int HeldConnect(CMyWorkerThread *pWorker, _TUNDATA *pEntry)
{
    Hold(pWorker);
    pEntry->SetState(ST_CONNECTED);
    return 0;
}

int HeldDisconnect(CMyWorkerThread *pWorker, _TUNDATA *pEntry)
{
    Hold(pWorker);
    pEntry->SetState(ST_DISCONNECTED);
    return 0;
}

int HeldTest(CMyWorkerThread *pWorker, _TUNDATA *)
{
    Hold(pWorker);
    return 0;
}

// Three servers; the first with a tunnel and a chained server, which has a tunnel.
class Pane : public testing::Test
{
protected:
    void SetUp() override
    {
        g_bRelease = false;
        CMessageBox::Reset();
        CMessageBox::SetAnswerAll(true);
        window.Pane().SetSessionJobs({HeldConnect, HeldDisconnect, HeldTest});
        window.LoadTree([](CTunModel &model, _TUNDATA *pInternet) {
            _TUNDATA *pS1 = model.Add(Server("alice", "one"), pInternet);
            model.Add(Tunnel(FWD_LOCAL, 8080), pS1);
            _TUNDATA *pC1 = model.Add(Chained("bob", "two", 0), pS1);
            model.Add(Tunnel(FWD_DYNAMIC, 1080), pC1);
            model.Add(Server("carol", "three"), pInternet);
            model.Add(Server("dave", "four"), pInternet);
        });
        S1 = window.Child(0);
        C1 = window.Child(1, S1);
        S2 = window.Child(1);
        S3 = window.Child(2);
    }
    void TearDown() override
    {
        g_bRelease = true;
        CMessageBox::Reset();
    }

    QTreeWidgetItem *Item(const _TUNDATA *pData) const { return window.Pane().FindItem(pData); }
    int Image(const _TUNDATA *pData) const { return CViewTree::GetItemState(Item(pData)); }
    QPoint LabelPoint(const _TUNDATA *pData) const
    {
        const QRect rect = window.Pane().Tree()->visualItemRect(Item(pData));
        return {rect.left() + 40, rect.center().y()};
    }

    CTestWindow window;
    _TUNDATA *S1 = nullptr, *C1 = nullptr, *S2 = nullptr, *S3 = nullptr;
};

TEST_F(Pane, StartsWithTheBoldInternetNodeAndTheDrawnImages)
{
    CTestWindow fresh;
    const QTreeWidgetItem *pTop = fresh.Pane().Tree()->topLevelItem(0);
    ASSERT_NE(pTop, nullptr);
    EXPECT_EQ(pTop->text(0), "Internet");
    EXPECT_TRUE(pTop->font(0).bold());
    EXPECT_FALSE(pTop->icon(0).isNull());
    EXPECT_FALSE(fresh.Pane().Document().IsModified());
    EXPECT_EQ(fresh.Pane().windowTitle(), "Tunnels View");

    // Each strip holds its images for normal and for doubled pixel density.
    for (const auto &[nId, nCount] : {std::pair{IDB_TUNNEL_IMAGES, 4},
                                      std::pair{IDB_STATE_IMAGES, 9}, std::pair{IDR_EXPLORER, 8}}) {
        const QList<QIcon> aIcons = ImageStrip::Load(nId);
        ASSERT_EQ(aIcons.size(), nCount) << nId;
        for (const QIcon &icon : aIcons) {
            EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16))) << nId;
            EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32))) << nId;
        }
    }
}

// Waiting for a reconnect is not failed: its own image and words, and a
// forward that does not listen shows failed under a connected server.
TEST_F(Pane, WaitingServerAndFailedForwardShowTheirOwnImages)
{
    _TUNDATA *pForward = S1->aChildren.front();
    ASSERT_EQ(pForward->nType, TUN_TUNNEL);
    S1->SetState(ST_CONNECTED);
    pForward->SetState(ST_FAILED);
    S2->SetState(ST_WAITING);
    S3->SetState(ST_FAILED);
    QCoreApplication::processEvents();
    EXPECT_EQ(Image(S1), int(ST_CONNECTED));
    EXPECT_EQ(Image(pForward), int(ST_FAILED));
    EXPECT_EQ(Image(S2), int(ST_WAITING));
    EXPECT_EQ(Item(S2)->toolTip(0), "waiting to reconnect");
    EXPECT_EQ(Image(S3), int(ST_FAILED));
    EXPECT_EQ(Item(S3)->toolTip(0), "failed");
    const QList<QIcon> aImages = ImageStrip::Load(IDB_STATE_IMAGES);
    ASSERT_GT(aImages.size(), int(ST_WAITING));
    EXPECT_NE(aImages[ST_WAITING].pixmap(16).toImage(), aImages[ST_FAILED].pixmap(16).toImage());
    S1->SetState(ST_DISCONNECTED); // as the jobs leave it, so that the teardown is quiet
    S2->SetState(ST_DISCONNECTED);
}

TEST_F(Pane, ConnectMarksBusyTurnsTheArrowAndShowsTheResult)
{
    window.Select(S1);
    ASSERT_TRUE(window.Pane().OnCommand(ID_CONNECT));
    EXPECT_EQ(S1->GetState(), ST_BUSY); // at once, before the job has done anything

    // The busy state shows its first frame once the host told it; each turn of
    // the arrow shows the next, through four frames and round.
    QCoreApplication::processEvents();
    QList<int> frames{Image(S1)};
    for (int i = 0; i < 4; ++i) {
        window.Pane().TurnBusyArrows();
        frames << Image(S1);
    }
    EXPECT_EQ(frames, QList<int>({4, 5, 6, 7, 4}));
    EXPECT_FALSE(window.Pane().Action(ID_CONNECT)->isEnabled());

    g_bRelease = true;
    // The pane shows the result as soon as the host tells it, with no refresh.
    ASSERT_TRUE(WaitUntil([&] { return Image(S1) == int(ST_CONNECTED); })) << S1->GetState();
    EXPECT_TRUE(window.Pane().Action(ID_DISCONNECT)->isEnabled());
}

TEST_F(Pane, DisconnectLeavesTheStateToTheJob)
{
    S1->SetState(ST_CONNECTED);
    window.Select(S1);
    ASSERT_TRUE(window.Pane().OnCommand(ID_DISCONNECT));
    QCoreApplication::processEvents();
    EXPECT_EQ(S1->GetState(), ST_CONNECTED);
    EXPECT_EQ(Image(S1), int(ST_CONNECTED));
    g_bRelease = true;
    ASSERT_TRUE(WaitUntil([&] { return S1->GetState() == ST_DISCONNECTED; }));
}

TEST_F(Pane, MovingKeepsTheSessionAndTheWindow)
{
    const CSessionBase *pSession = S1->pSession.get();
    QPointer<CChildFrame> pFrame = CTestWindow::Frame(S1);
    Item(S1)->setExpanded(true);
    window.Pane().Document().SetModified(false);

    window.Select(S1);
    ASSERT_TRUE(window.Pane().OnCommand(ID_MOVE_DOWN));
    EXPECT_EQ(window.Child(1), S1);
    EXPECT_EQ(window.Pane().Tree()->topLevelItem(0)->child(1), Item(S1));
    EXPECT_EQ(window.Pane().Tree()->currentItem(), Item(S1));
    EXPECT_FALSE(Item(S1)->isExpanded());
    EXPECT_EQ(Item(S1)->childCount(), 2);
    EXPECT_TRUE(window.Pane().Document().IsModified());
    EXPECT_EQ(S1->pSession.get(), pSession);
    ASSERT_FALSE(pFrame.isNull());
    EXPECT_EQ(CTestWindow::Frame(S1), pFrame.data());
    EXPECT_EQ(window.WindowCount(), 4);

    ASSERT_TRUE(window.Pane().OnCommand(ID_MOVE_UP));
    EXPECT_FALSE(window.Pane().OnCommand(ID_MOVE_UP)); // the first child now
    EXPECT_EQ(window.Child(0), S1);
    EXPECT_EQ(DescribeTree(window.Pane()),
              QStringList({"0 Internet 0", "  1 alice@one:22 1", "    3 L8080:web:80 0",
                           "    2 L0:bob@two:22 1", "      3 D1080 0", "  1 carol@three:22 1",
                           "  1 dave@four:22 1"}));
}

TEST_F(Pane, DeletingAServerClosesTheWindowsOfItsSubtree)
{
    QPointer<CChildFrame> pServerFrame = CTestWindow::Frame(S1);
    QPointer<CChildFrame> pChainedFrame = CTestWindow::Frame(C1);
    window.Select(S1);
    ASSERT_TRUE(window.Pane().OnCommand(ID_DELETE_ITEM));
    EXPECT_TRUE(CMessageBox::TakeShown().isEmpty()); // no question asked
    EXPECT_TRUE(pServerFrame.isNull());
    EXPECT_TRUE(pChainedFrame.isNull());
    EXPECT_EQ(window.WindowCount(), 2);
    EXPECT_EQ(DescribeTree(window.Pane()),
              QStringList({"0 Internet 0", "  1 carol@three:22 1", "  1 dave@four:22 1"}));
    EXPECT_EQ(DescribeModel(window.Pane().Model()),
              QStringList({"0 Internet 0", "  1 carol@three:22 1", "  1 dave@four:22 1"}));
}

TEST_F(Pane, EditingChangesTextAndTitleAtOnce)
{
    window.Select(S2);
    AnswerNextDialog([](CTunItemDlg &dlg) {
        static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_HOST))->setText("tres");
        static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_PORT))->setText("2022");
    });
    window.Pane().Document().SetModified(false);
    ASSERT_TRUE(window.Pane().OnCommand(ID_EDIT_ITEM));
    EXPECT_EQ(Item(S2)->text(0), "carol@tres:2022");
    EXPECT_EQ(CTestWindow::Frame(S2)->windowTitle(), "carol@tres:2022");
    EXPECT_EQ(S2->nType, TUN_SERVER);
    EXPECT_TRUE(window.Pane().Document().IsModified());
}

TEST_F(Pane, AddingAServerOpensItsSessionWindow)
{
    QString strCaption;
    window.Select(S1);
    AnswerNextDialog([&](CTunItemDlg &dlg) {
        strCaption = dlg.windowTitle();
        static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_HOST))->setText("deep");
        static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_USER))->setText("eve");
        static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_TUNNEL_PORT))->setText("2200");
    });
    ASSERT_TRUE(window.Pane().OnCommand(ID_ADD_SERVER));
    EXPECT_EQ(strCaption, "Add Concatenate SSH Server");
    ASSERT_EQ(S1->aChildren.size(), 3u);
    _TUNDATA *pNew = S1->aChildren.back();
    EXPECT_EQ(pNew->nType, TUN_CHAINED);
    EXPECT_EQ(Item(S1)->child(2), Item(pNew));
    EXPECT_TRUE(Item(S1)->isExpanded());
    EXPECT_EQ(Image(pNew), int(ST_DISCONNECTED));
    ASSERT_NE(CTestWindow::Frame(pNew), nullptr);
    EXPECT_EQ(CTestWindow::Frame(pNew)->windowTitle(), "L2200:eve@deep:22");
    auto *pSession = dynamic_cast<CSshSession *>(pNew->pSession.get());
    ASSERT_NE(pSession, nullptr);
    EXPECT_EQ(pSession->Console(), CTestWindow::Frame(pNew)->GetStdOut());
    EXPECT_EQ(window.WindowCount(), 5);
}

TEST_F(Pane, AddingATunnelGivesNoWindowAndCancelAddsNothing)
{
    window.Select(S2);
    AnswerNextDialog([](CTunItemDlg &dlg) {
        static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_TUNNEL_PORT))->setText("3389");
        static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_HOST))->setText("desk");
        static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_PORT))->setText("3389");
    });
    ASSERT_TRUE(window.Pane().OnCommand(ID_ADD_TUNNEL));
    ASSERT_EQ(S2->aChildren.size(), 1u);
    EXPECT_EQ(Item(S2->aChildren[0])->text(0), "L3389:desk:3389");
    EXPECT_EQ(S2->aChildren[0]->pSession, nullptr);
    EXPECT_EQ(window.WindowCount(), 4);

    const QStringList before = DescribeModel(window.Pane().Model());
    window.Select(window.Internet());
    AnswerNextDialog(
        [](CTunItemDlg &dlg) {
            static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_HOST))->setText("never");
        },
        false);
    ASSERT_TRUE(window.Pane().OnCommand(ID_ADD_SERVER));
    EXPECT_EQ(DescribeModel(window.Pane().Model()), before);
    EXPECT_EQ(window.WindowCount(), 4);
}

TEST_F(Pane, ClickOnAnEntryBringsItsWindowToTheFront)
{
    QWidget *pViewport = window.Pane().Tree()->viewport();
    window.Area()->setActiveSubWindow(CTestWindow::Frame(S3));
    QTest::mouseClick(pViewport, Qt::LeftButton, {}, LabelPoint(S1));
    EXPECT_EQ(window.Area()->activeSubWindow(), CTestWindow::Frame(S1));

    // Blank space right of a label is no hit.
    const QRect row = window.Pane().Tree()->visualItemRect(Item(S2));
    QTest::mouseClick(pViewport, Qt::LeftButton, {}, QPoint(row.right() - 2, row.center().y()));
    EXPECT_EQ(window.Area()->activeSubWindow(), CTestWindow::Frame(S1));

    // A window the user closed stays closed.
    CTestWindow::Frame(S2)->close();
    QTest::mouseClick(pViewport, Qt::LeftButton, {}, LabelPoint(S2));
    EXPECT_EQ(window.Area()->subWindowList().indexOf(CTestWindow::Frame(S2)), -1);
    EXPECT_EQ(window.WindowCount(), 3);
}

TEST_F(Pane, ContextMenuFromTheMouseSelectsFirst)
{
    CViewTree *pTree = window.Pane().Tree();
    QMenu *pMenu = window.Pane().ContextMenu();
    window.Select(window.Internet());

    const QPoint at = LabelPoint(S2);
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, at, pTree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(pTree->viewport(), &mouse);
    EXPECT_EQ(pTree->currentItem(), Item(S2));
    EXPECT_TRUE(pMenu->isVisible());
    EXPECT_TRUE(window.Pane().Action(ID_DELETE_ITEM)->isEnabled()); // the rules of S2
    pMenu->close();

    // From the keyboard the menu serves the selection, wherever the pointer is.
    const QPoint elsewhere = LabelPoint(S3);
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, elsewhere,
                               pTree->viewport()->mapToGlobal(elsewhere));
    QApplication::sendEvent(pTree->viewport(), &keyboard);
    EXPECT_EQ(pTree->currentItem(), Item(S2));
    EXPECT_TRUE(pMenu->isVisible());
    pMenu->close();
}

TEST_F(Pane, StaleTextsAndTitlesAreRebuiltByTheRefresh)
{
    // As a worker stores a port that the ssh client chose.
    C1->nTunnelPort = 4321;
    C1->SetFlags(TUNF_AUTOPORT | TUNF_TEXTSTALE);
    QCoreApplication::processEvents();
    EXPECT_EQ(Item(C1)->text(0), "L4321:bob@two:22");
    EXPECT_EQ(CTestWindow::Frame(C1)->windowTitle(), "L4321:bob@two:22");
    EXPECT_EQ(C1->dwState.load() & TUNF_TEXTSTALE, 0u);
    EXPECT_NE(C1->dwState.load() & TUNF_AUTOPORT, 0u);
}

struct EditedPortRow
{
    const char *pszName;
    int nChild;          // the forward's place under the first server
    const char *pszText; // its text with the port the user set
};

void PrintTo(const EditedPortRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class EditedPort : public Pane, public testing::WithParamInterface<EditedPortRow>
{
};

// A forward saved with port 0 had a port chosen by the client at an earlier
// connect; the user then gives it a fixed port. The real disconnect job forgets
// only ports the client chose, so the user's port outlives it.
TEST_P(EditedPort, OutlivesTheNextDisconnect)
{
    window.Pane().SetSessionJobs({HeldConnect, DoDisconnect, HeldTest});
    _TUNDATA *pForward = window.Child(GetParam().nChild, S1);
    pForward->nTunnelPort = 0; // as after that connect's disconnect
    pForward->SetFlags(TUNF_AUTOPORT);

    window.Select(pForward);
    AnswerNextDialog([](CTunItemDlg &dlg) {
        static_cast<QLineEdit *>(dlg.GetDlgItem(IDC_TUNNEL_PORT))->setText("2200");
    });
    ASSERT_TRUE(window.Pane().OnCommand(ID_EDIT_ITEM));
    EXPECT_EQ(pForward->nTunnelPort.load(), 2200u);
    EXPECT_EQ(pForward->GetState(TUNF_AUTOPORT), 0u);

    S1->SetState(ST_CONNECTED);
    window.Select(S1);
    ASSERT_TRUE(window.Pane().OnCommand(ID_DISCONNECT));
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return window.Pane().IsCommandEnabled(ID_EDIT_ITEM);
    }));
    EXPECT_EQ(S1->GetState(), ST_DISCONNECTED);
    EXPECT_EQ(pForward->nTunnelPort.load(), 2200u);
    EXPECT_EQ(Item(pForward)->text(0), QString::fromUtf8(GetParam().pszText));
}

INSTANTIATE_TEST_SUITE_P(Forwards, EditedPort,
                         testing::Values(EditedPortRow{"Tunnel", 0, "L2200:web:80"},
                                         EditedPortRow{"ChainedServer", 1, "L2200:bob@two:22"}),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct CommandKeyRow
{
    const char *pszName;
    int nId;
    const char *pszKeys; // as the menus show them, in portable form
    uint32_t nState;     // the first server's state, for the command to be enabled
    bool bDialog;        // the command opens the entry dialog
};

void PrintTo(const CommandKeyRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class CommandKey : public Pane, public testing::WithParamInterface<CommandKeyRow>
{
};

// The keys run the commands on the selected entry while the tree has the focus,
// and do nothing while a session window has it.
TEST_P(CommandKey, WorksWhileTheTreeHasTheFocus)
{
    const CommandKeyRow &row = GetParam();
    CViewTree *pTree = window.Pane().Tree();
    QAction *pAction = window.Pane().Action(row.nId);
    const QKeySequence keys = QKeySequence::fromString(QString::fromUtf8(row.pszKeys));
    EXPECT_EQ(pAction->shortcut(), keys);
    EXPECT_TRUE(pAction->isShortcutVisibleInContextMenu());
    EXPECT_TRUE(window.Pane().ContextMenu()->actions().contains(pAction));

    S1->SetState(row.nState);
    window.Select(S1);
    window.Pane().UpdateCommandStates();
    ASSERT_TRUE(pAction->isEnabled());
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy triggered(pAction, &QAction::triggered);

    CChildFrame *pOther = CTestWindow::Frame(S2);
    window.Area()->setActiveSubWindow(pOther);
    pOther->widget()->setFocus();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    ASSERT_FALSE(window.Pane().isAncestorOf(QApplication::focusWidget()));
    QTest::keySequence(QApplication::focusWidget(), keys);
    EXPECT_EQ(triggered.count(), 0);

    pTree->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), pTree);
    if (row.bDialog)
        AnswerNextDialog([](CTunItemDlg &) {}, false);
    QTest::keySequence(pTree, keys);
    EXPECT_EQ(triggered.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandKey,
    testing::Values(CommandKeyRow{"Delete", ID_DELETE_ITEM, "Del", ST_DISCONNECTED, false},
                    CommandKeyRow{"Edit", ID_EDIT_ITEM, "F2", ST_DISCONNECTED, true},
                    CommandKeyRow{"Connect", ID_CONNECT, "Ctrl+Return", ST_DISCONNECTED, false},
                    CommandKeyRow{"Disconnect", ID_DISCONNECT, "Ctrl+Shift+Return", ST_CONNECTED,
                                  false}),
    [](const auto &info) { return std::string(info.param.pszName); });

// A server's keep-alive test works on it like any job: while the test runs,
// the server cannot be deleted; once it ended, it can, and its entry and
// window go at once.
TEST_F(Pane, ServerUnderItsKeepAliveIsDeletedOnlyAfterIt)
{
    S1->SetState(ST_CONNECTED);
    window.Pane().Host().KeepAlive();
    S1->SetState(ST_DISCONNECTED); // as a disconnect that ended meanwhile
    window.Select(S1);
    EXPECT_FALSE(window.Pane().OnCommand(ID_DELETE_ITEM)) << "its keep-alive still runs";
    EXPECT_EQ(window.Internet()->aChildren.size(), 3u);

    g_bRelease = true;
    ASSERT_TRUE(WaitUntil([&] { return window.Pane().IsCommandEnabled(ID_DELETE_ITEM); }));
    QPointer<CChildFrame> pFrame = CTestWindow::Frame(S1);
    ASSERT_TRUE(window.Pane().OnCommand(ID_DELETE_ITEM));
    EXPECT_EQ(DescribeTree(window.Pane()),
              QStringList({"0 Internet 0", "  1 carol@three:22 1", "  1 dave@four:22 1"}));
    EXPECT_TRUE(WaitUntil([&] { return pFrame.isNull(); }));
}

} // namespace
