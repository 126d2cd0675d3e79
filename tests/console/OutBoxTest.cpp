/*
 * Checks that text written to the console widget reaches its view as a terminal would show it, and
 * that scrolling, selection, commands and the Edit menu stay right while the text changes. A write
 * may return before the view has caught up, so the tests write, poll with WaitUntil, and then
 * compare the view. ShownConsole gives its tests a new visible box each; the hidden case makes its
 * own. The burst cases write from a second thread and compare the view with a COutText that took
 * the same text one character at a time.
 */
#include "ConsoleTestSupport.h"

#include "console/OutBox.h"
#include "resources/Resource.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct ShownConsole : testing::Test
{
    void SetUp() override
    {
        box.resize(600, 300);
        box.show();
    }
    // Ends each line with a break, so the text also has an empty last line: WriteLines(1, 999)
    // makes 1000 lines.
    void WriteLines(int nFirst, int nCount)
    {
        for (int n = nFirst; n < nFirst + nCount; ++n)
            box.Printf("line %d\r\n", n);
    }
    bool Shows(const QString &strText)
    {
        return WaitUntil([&] { return box.toPlainText() == strText; });
    }

    COutBox box;
};

struct WidgetCase
{
    const char *pszName;
    std::vector<const char16_t *> aWrites;
    const char16_t *pszShown;
};

void PrintTo(const WidgetCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ConsoleWrites : public ShownConsole, public testing::WithParamInterface<WidgetCase>
{
};

TEST_P(ConsoleWrites, ShowTheTerminalText)
{
    for (const char16_t *pszWrite : GetParam().aWrites)
        box.Print(QStringView(pszWrite));
    EXPECT_TRUE(Shows(QString::fromUtf16(GetParam().pszShown))) << box.toPlainText().toStdString();
}

// In the first row XY replaces a and b, c stays, and the line feed ends the whole line wherever
// the cursor stands: XYc.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleWrites,
    testing::Values(WidgetCase{"CarriageReturnOverwrites", {u"abc", u"\r", u"XY", u"\n"}, u"XYc\n"},
                    WidgetCase{"CarriageReturnNeverClears", {u"12345\r", u"ab"}, u"ab345"},
                    WidgetCase{"CrLfLines", {u"first\r\n", u"second\r\n"}, u"first\nsecond\n"}),
    [](const testing::TestParamInfo<WidgetCase> &info) { return std::string(info.param.pszName); });

// Line 1000 is the empty line after the last break; the next break drops line 1.
TEST_F(ShownConsole, DroppedLinesLeaveSelectionAndScrolledUpViewOnTheirText)
{
    WriteLines(1, 999);
    ASSERT_TRUE(WaitUntil([&] { return box.document()->blockCount() == 1000; }));
    const QTextBlock line5 = box.document()->findBlockByNumber(4);
    QTextCursor selection(line5);
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    box.setTextCursor(selection);
    box.verticalScrollBar()->setValue(10);
    ASSERT_EQ(box.textCursor().selectedText(), QStringLiteral("line 5"));

    WriteLines(1000, 3);
    ASSERT_TRUE(WaitUntil([&] { return ShownLines(box).front() == QStringLiteral("line 4"); }));
    EXPECT_EQ(ShownLines(box).size(), 999);
    EXPECT_EQ(ShownLines(box).back(), QStringLiteral("line 1002"));
    EXPECT_EQ(box.textCursor().selectedText(), QStringLiteral("line 5"));
    EXPECT_EQ(box.verticalScrollBar()->value(), 7);
    EXPECT_TRUE(*box.IsCommandEnabled(ID_EDIT_COPY));
}

TEST_F(ShownConsole, ViewAtTheBottomFollowsTheEnd)
{
    WriteLines(1, 200);
    ASSERT_TRUE(WaitUntil([&] { return ShownLines(box).size() == 200; }));
    QScrollBar *pBar = box.verticalScrollBar();
    ASSERT_GT(pBar->maximum(), 0);
    pBar->setValue(pBar->maximum());
    const int nBefore = pBar->maximum();
    WriteLines(201, 50);
    ASSERT_TRUE(WaitUntil([&] { return ShownLines(box).size() == 250; }));
    EXPECT_EQ(pBar->maximum(), nBefore + 50);
    EXPECT_EQ(pBar->value(), pBar->maximum());
}

TEST(HiddenConsole, TextWrittenWhileHiddenAppearsWholeWhenShown)
{
    COutBox box;
    const QString strText = TaggedLines(u'h', 1, 50, 40);
    box.Print(strText);
    // 50 lines and the empty one after the last break give 51. KeptText() takes the text while the
    // view stays empty.
    ASSERT_TRUE(WaitUntil([&] { return box.KeptText().LineCount() == 51; }));
    EXPECT_TRUE(box.toPlainText().isEmpty());
    box.show();
    // No wait here: show() itself must bring the view up to date before it returns.
    EXPECT_EQ(box.toPlainText(), QString(strText).remove(u'\r'));
}

TEST_F(ShownConsole, ClearEmptiesTheViewAndNewTextStartsAFreshFirstLine)
{
    box.Print(u"old line\r\nhalf a li");
    ASSERT_TRUE(Shows(QStringLiteral("old line\nhalf a li")));
    EXPECT_TRUE(box.OnCmdMsg(ID_EDIT_CLEAR));
    EXPECT_TRUE(box.toPlainText().isEmpty());
    // Text left over from before would show here: the half line would turn into "Nalf a linew"
    // instead of "New".
    box.Print(u"new\rN");
    EXPECT_TRUE(Shows(QStringLiteral("New")));
}

// Copy is offered only with a selection; Paste is shown but never enabled.
TEST_F(ShownConsole, EditMenuOffersClearCopyOnlyWithSelectionAndNoPaste)
{
    box.Print(u"alpha beta\r\n");
    ASSERT_TRUE(Shows(QStringLiteral("alpha beta\n")));
    std::unique_ptr<QMenu> pMenu(box.CreateContextMenu(nullptr));
    EXPECT_EQ(pMenu->title(), QStringLiteral("Edit"));
    const QList<QAction *> aActions = pMenu->actions();
    ASSERT_EQ(aActions.size(), 3);
    const std::vector<std::pair<QString, bool>> aExpected = {
        {QStringLiteral("Clear"), true},
        {QStringLiteral("&Copy\tCtrl+C"), false},
        {QStringLiteral("&Paste\tCtrl+V"), false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(aActions[i]->text(), aExpected[i].first);
        EXPECT_EQ(aActions[i]->isEnabled(), aExpected[i].second) << i;
    }
    EXPECT_FALSE(*box.IsCommandEnabled(ID_EDIT_COPY));

    QTextCursor selection(box.document());
    selection.setPosition(6);
    selection.setPosition(10, QTextCursor::KeepAnchor);
    box.setTextCursor(selection);
    EXPECT_TRUE(aActions[1]->isEnabled());
    EXPECT_FALSE(aActions[2]->isEnabled());
    QApplication::clipboard()->clear();
    aActions[1]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("beta"));
    // No value means the box has no answer for the command at all, unlike Copy, which answers
    // false when nothing is selected.
    EXPECT_FALSE(box.IsCommandEnabled(ID_EDIT_PASTE).has_value());
    EXPECT_FALSE(box.OnCmdMsg(ID_EDIT_PASTE));
}

// However the text comes in, in one burst or piece by piece with the view catching
// up in between (so that a refresh changes only part of the view), the view ends
// as the kept text, and that is what the same text written character by character
// keeps: the line cap, the wrap and the carriage returns hold across every batch.
struct BurstCase
{
    const char *pszName;
    QString strText;
    qsizetype nPiece; // characters per write
};

void PrintTo(const BurstCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Character i is the digit i % 10, so a lost or doubled character shifts all that follow it.
QString Digits(qsizetype nCount)
{
    QString str(nCount, Qt::Uninitialized);
    for (qsizetype i = 0; i < nCount; ++i)
        str[i] = QChar(u'0' + int(i % 10));
    return str;
}

// Overwrites one line again and again with texts of changing length. After "step 0: 100%" comes
// "step 1: 0%", two characters shorter, and the line must then read "step 1: 0%0%".
QString Progress(int nCount)
{
    QString str;
    for (int n = 0; n < nCount; ++n)
        str += QStringLiteral("step %1: %2%\r").arg(n / 101).arg(n % 101);
    return str + QStringLiteral("done\r\n");
}

class ConsoleBursts : public ShownConsole, public testing::WithParamInterface<BurstCase>
{
};

TEST_P(ConsoleBursts, ViewEndsAsTheKeptTextOfTheSameTextWrittenCharacterByCharacter)
{
    const CHangGuard guard("ViewEndsAsTheKeptTextOfTheSameTextWrittenCharacterByCharacter");
    const BurstCase &row = GetParam();
    COutText reference;
    for (qsizetype i = 0; i < row.strText.size(); ++i)
        reference.Append(QStringView(row.strText).mid(i, 1));
    const QString strExpected = reference.Text().toString();
    for (qsizetype i = 0; i < row.strText.size(); i += row.nPiece) {
        // Declared before writer, so it outlives the task: the future's destructor waits for it
        // when an assertion leaves the loop early.
        const QString strPiece = row.strText.mid(i, row.nPiece);
        auto writer = std::async(std::launch::async, [&] { box.Print(strPiece); });
        // The wait has to run on this thread: a write larger than the queue ends only once the
        // window thread takes text out.
        ASSERT_TRUE(WaitUntil([&] { return writer.wait_for(0s) == std::future_status::ready; }));
        // An empty queue does not yet mean a refreshed view, so both are checked.
        ASSERT_TRUE(WaitUntil([&] {
            return box.QueuedChars() == 0 && box.toPlainText() == box.KeptText().Text();
        })) << "the view did not catch up after the write at "
            << i;
    }
    EXPECT_EQ(box.KeptText().Text().toString(), strExpected);
    EXPECT_EQ(box.toPlainText(), strExpected);
    EXPECT_LE(box.document()->blockCount(), COutText::nDefaultMaxLines);
}

// 1 << 30 exceeds each text, so it goes in as one write. The other sizes do not match the line or
// wrap length: 50001 leaves 337 over after 97 pieces of 512, so the cuts fall at different places.
// 600000 digits make 1172 pieces, past the cap of 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleBursts,
    testing::Values(BurstCase{"LinesPastTheCapInOneBurst", TaggedLines(u'L', 1, 2500, 60), 1 << 30},
                    BurstCase{"LinesPastTheCapPieceByPiece", TaggedLines(u'L', 1, 2500, 60), 7001},
                    BurstCase{"EndlessLinePastTheCapInOneBurst", Digits(600000), 1 << 30},
                    BurstCase{"EndlessLinePastTheCapPieceByPiece", Digits(600000), 50001},
                    BurstCase{"ProgressRedrawsPieceByPiece", Progress(3000), 997}),
    [](const testing::TestParamInfo<BurstCase> &info) { return std::string(info.param.pszName); });

// The endless line shows as pieces of exactly the length cap.
TEST_F(ShownConsole, EndlessLineShowsWrappedAtTheLengthCap)
{
    box.Print(Digits(100000));
    // 100000 = 195 x 512 + 160, so there are 195 full pieces and a shorter one.
    ASSERT_TRUE(WaitUntil([&] { return box.document()->blockCount() == 196; }));
    ASSERT_TRUE(WaitUntil([&] { return box.toPlainText().remove(u'\n') == Digits(100000); }));
    // length() counts the block separator as well, hence the minus 1; the short last piece is left
    // out.
    for (int n = 0; n < 195; ++n)
        EXPECT_EQ(box.document()->findBlockByNumber(n).length() - 1, COutText::nMaxLineLength);
}

} // namespace
