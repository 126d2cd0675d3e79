#include "ConsoleTestSupport.h"

#include "console/ChildFrame.h"
#include "console/Fifo.h"
#include "console/OutBox.h"
#include "resources/Resource.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A main window with a tabbed document area holding one session window.
struct SessionWindow : testing::Test
{
    void SetUp() override
    {
        area = new QMdiArea;
        area->setViewMode(QMdiArea::TabbedView);
        main.setCentralWidget(area);
        frame = new CChildFrame;
        area->addSubWindow(frame);
        frame->SetSessionTitle(QStringLiteral("alice@one:22"));
        main.resize(800, 600);
        main.show();
        frame->show();
    }
    void TearDown() override
    {
        if (frame)
            frame->CloseSessionWindow();
    }
    QTabBar *Tabs() const { return area->findChild<QTabBar *>(); }

    QMainWindow main;
    QMdiArea *area;
    QPointer<CChildFrame> frame;
};

struct TitleCase
{
    const char *pszName;
    const char16_t *pszTitle;
};

void PrintTo(const TitleCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SessionTitle : public SessionWindow, public testing::WithParamInterface<TitleCase>
{
};

// The text is a server's display text, typed by the user: shown as it is, in the tab
// (where '&' would otherwise mark a shortcut) and in the title of a free window
// (where "[*]" would otherwise be taken for the modified marker).
TEST_P(SessionTitle, TitleAndTabShowTheTextAsItIs)
{
    const QString strTitle = QString::fromUtf16(GetParam().pszTitle);
    frame->SetSessionTitle(strTitle);
    ASSERT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(Tabs()->tabText(0), QString(strTitle).replace(u'&', QStringLiteral("&&")));

    CChildFrame free;
    free.SetSessionTitle(QStringLiteral("old"));
    free.show();
    free.SetSessionTitle(strTitle);
    ASSERT_NE(free.windowHandle(), nullptr);
    EXPECT_EQ(free.windowHandle()->title(), strTitle);
}

INSTANTIATE_TEST_SUITE_P(Titles, SessionTitle,
                         testing::Values(TitleCase{"Plain", u"bob@two.example:2222"},
                                         TitleCase{"Ampersand", u"r&d@lab:22"},
                                         TitleCase{"ModifiedMarker", u"odd[*]name@x:22"}),
                         [](const testing::TestParamInfo<TitleCase> &info) {
                             return std::string(info.param.pszName);
                         });

TEST_F(SessionWindow, RenamingChangesTheTabOfTheRightWindow)
{
    auto *second = new CChildFrame;
    area->addSubWindow(second);
    second->SetSessionTitle(QStringLiteral("carol@two:22"));
    second->show();
    frame->SetSessionTitle(QStringLiteral("alice@renamed:22"));
    ASSERT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(Tabs()->tabText(0), QStringLiteral("alice@renamed:22"));
    EXPECT_EQ(Tabs()->tabText(1), QStringLiteral("carol@two:22"));
    second->CloseSessionWindow();
}

TEST_F(SessionWindow, ConsoleIsHandedOutAsStdOutAndNullForNoFrame)
{
    EXPECT_EQ(CChildFrame::GetStdOut(nullptr), nullptr);
    CStdOut *pOut = CChildFrame::GetStdOut(frame.data());
    ASSERT_NE(pOut, nullptr);
    pOut->Printf("Connecting %s\r\n", "one");
    EXPECT_TRUE(WaitUntil([&] { return frame->Console()->toPlainText() == "Connecting one\n"; }));
}

TEST_F(SessionWindow, ClickOnTheTabPutsTheFocusIntoTheConsole)
{
    auto *second = new CChildFrame;
    area->addSubWindow(second);
    second->show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    area->setActiveSubWindow(second);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == second->Console(); }));

    QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->tabRect(0).center());
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == frame->Console(); }));
    second->CloseSessionWindow();
}

TEST_F(SessionWindow, CommandsReachTheConsoleFirstThenTheFrame)
{
    frame->GetStdOut()->Print(u"text\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !frame->Console()->toPlainText().isEmpty(); }));
    EXPECT_EQ(frame->IsCommandEnabled(ID_EDIT_COPY), std::optional<bool>(false));
    EXPECT_EQ(frame->IsCommandEnabled(ID_EDIT_CLEAR), std::optional<bool>(true));
    EXPECT_EQ(frame->IsCommandEnabled(ID_FILE_CLOSE), std::optional<bool>(true));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_EDIT_PASTE).has_value());

    EXPECT_TRUE(frame->OnCmdMsg(ID_EDIT_CLEAR));
    EXPECT_TRUE(frame->Console()->toPlainText().isEmpty());
    EXPECT_FALSE(frame->OnCmdMsg(ID_EDIT_PASTE));

    EXPECT_TRUE(frame->OnCmdMsg(ID_FILE_CLOSE));
    EXPECT_NE(frame->Console(), nullptr);
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_EQ(Tabs() ? Tabs()->count() : 0, 0);
}

// The user closes the window while a worker writes in bulk and waits on the full
// queue: the console goes on taking the text, so the worker is never held up, and
// the window comes back with it. The record's and the session's pointers stay usable
// until the record lets the frame go.
TEST_F(SessionWindow, UserCloseWhileAWorkerWritesKeepsTheTextAndBringsTheWindowBack)
{
    const CHangGuard guard("UserCloseWhileAWorkerWritesKeepsTheTextAndBringsTheWindowBack");
    CStdOut *pOut = frame->GetStdOut();
    CSessionWindow *pRecordsWindow = frame.data();
    COutBox *pConsole = frame->Console();
    std::atomic<bool> bStop{false}, bDone{false};
    std::atomic<int> nWrites{0};
    const QString strChunk = TaggedLines(u'x', 1, 300, 100);
    std::thread worker([&] {
        while (!bStop) {
            pOut->Print(strChunk);
            ++nWrites;
        }
        bDone = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return nWrites > 3; }));
    while (pConsole->QueuedChars() < CFifo::nSlots - 1)
        std::this_thread::sleep_for(1ms);

    frame->close();
    EXPECT_EQ(frame->Console(), pConsole);
    EXPECT_TRUE(area->subWindowList().isEmpty());
    const int nAfterClose = nWrites;
    EXPECT_TRUE(WaitUntil([&] { return nWrites > nAfterClose + 3; }));
    EXPECT_TRUE(WaitUntil([&] { return area->subWindowList().contains(frame.data()); }));
    bStop = true;
    // The window thread takes the text the worker's last write waits to hand over.
    EXPECT_TRUE(WaitUntil([&] { return bool(bDone); }));
    worker.join();
    EXPECT_TRUE(WaitUntil([&] { return pConsole->QueuedChars() == 0; }));
    EXPECT_TRUE(pConsole->toPlainText().startsWith(QStringLiteral("x ")));

    pRecordsWindow->SetSessionTitle(QStringLiteral("renamed"));
    pRecordsWindow->CloseSessionWindow();
    EXPECT_TRUE(frame.isNull());
}

// The record retires the window (its entry deleted while a job runs): the console
// goes, later writes are dropped and the window does not come back.
TEST_F(SessionWindow, RetiredWindowDropsLaterWritesAndStaysClosed)
{
    CStdOut *pOut = frame->GetStdOut();
    frame->close(); // the user closed it first
    frame->HideSessionWindow();
    EXPECT_EQ(frame->Console(), nullptr);
    EXPECT_EQ(pOut->Printf("%s", "late"), 4);
    frame->ShowSessionWindow();
    QTest::qWait(100);
    EXPECT_TRUE(area->subWindowList().isEmpty());
}

// The record closes the window while a worker's write still waits on the full queue
// (the session normally ends its writers first): the close must not wait for room.
TEST_F(SessionWindow, RecordClosesTheWindowWhileAWriteWaitsOnTheFullQueue)
{
    const CHangGuard guard("RecordClosesTheWindowWhileAWriteWaitsOnTheFullQueue");
    CStdOut *pOut = frame->GetStdOut();
    const QString strBig = TaggedLines(u'y', 1, 600, 100);
    std::thread worker([&] { pOut->Print(strBig); });
    while (frame->Console()->QueuedChars() < CFifo::nSlots - 1)
        std::this_thread::sleep_for(1ms);
    frame->CloseSessionWindow();
    worker.join();
    EXPECT_TRUE(frame.isNull());
}

TEST_F(SessionWindow, CloseFromAWorkerThreadReturnsOnceTheWindowIsGone)
{
    const CHangGuard guard("CloseFromAWorkerThreadReturnsOnceTheWindowIsGone");
    CSessionWindow *pWindow = frame.data();
    auto closer = std::async(std::launch::async, [pWindow] { pWindow->CloseSessionWindow(); });
    ASSERT_TRUE(WaitUntil([&] { return closer.wait_for(0s) == std::future_status::ready; }));
    closer.get();
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(area->subWindowList().isEmpty());
}

} // namespace
