/*
 * Tests the prompt dialogs inside the test process, without the modal loop: how a prompt is split
 * and measured, how the template turns into pixels, how controls move when the dialog grows, and
 * what OK hands back. Shown sets the prompt, lets a test change members, and runs OnInitDialog;
 * the dialog has its template size until Show, which is when it grows to fit the prompt. Tests
 * that compare sizes therefore depend on whether they measure before or after Show. Expected sizes
 * are computed from the same fonts and units, not fixed in pixels.
 */
#include "murmel/AskEchoDlg.h"
#include "murmel/MeasurePrompt.h"
#include "murmel/MurmelDlg.h"
#include "murmel/TemplateFont.h"
#include "widgets/DialogUnits.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// OnInitDialog runs inside DoModal; a test shows the dialog without the modal loop.
template <typename Dlg>
struct Shown : Dlg
{
    // The prepare step has to run before OnInitDialog, which carries members such as
    // m_bSavePassword over into the controls. The base is a template parameter, so its members are
    // found only through this->.
    explicit Shown(const QByteArray &prompt, std::function<void(Dlg &)> prepare = {})
    {
        this->m_strPrompt = prompt;
        if (prepare)
            prepare(*this);
        this->OnInitDialog();
    }
    // Waits until the window is really exposed, so that geometry read afterwards includes the
    // growth done on showing.
    void Show()
    {
        this->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }
    QWidget *Control(uint32_t nID) { return CSizePosWndCtrl::ControlById(this, nID); }
};

struct LinesCase
{
    const char *name;
    QByteArray prompt;
    QList<QByteArray> lines;
};

class PromptLinesTest : public testing::TestWithParam<LinesCase>
{
};

TEST_P(PromptLinesTest, SplitsAsATerminalShowsIt)
{
    EXPECT_EQ(SplitPromptLines(GetParam().prompt), GetParam().lines);
}

// Tab stops lie eight columns apart: "a\tb" gets seven blanks, and a tab right after eight letters
// gets eight. A carriage return discards the line only once more text follows, so "ab\r" keeps
// "ab" while "abcdef\rxy" leaves just "xy". In "abc\r\td" the column is back at 0 when the tab
// comes, hence eight blanks before the d.
INSTANTIATE_TEST_SUITE_P(
    Murmel, PromptLinesTest,
    testing::Values(LinesCase{"Empty", "", {""}},
                    LinesCase{"ThreeLines",
                              "line one\nline two\nline three",
                              {"line one", "line two", "line three"}},
                    LinesCase{"CrLf", "abc\r\ndef", {"abc", "def"}},
                    LinesCase{"LoneCrRestartsTheLine", "abcdef\rxy", {"xy"}},
                    LinesCase{"Tab", "a\tb", {"a       b"}},
                    LinesCase{"TabAfterEightColumns", "abcdefgh\tb", {"abcdefgh        b"}},
                    LinesCase{"TrailingLineEnd", "ab\n", {"ab", ""}},
                    LinesCase{"TrailingCr", "ab\r", {"ab"}},
                    LinesCase{"CrThenTab", "abc\r\td", {"        d"}}),
    [](const testing::TestParamInfo<LinesCase> &info) { return info.param.name; });

class PromptDialogTest : public testing::Test
{
protected:
    // Uses the font that prompts are measured in, so the expected sizes hold whatever font the
    // machine supplies.
    QFontMetrics metrics{PromptMeasureFont()};
};

TEST_F(PromptDialogTest, MeasureTakesTheFirstLongestLineAndASpareLine)
{
    QWidget dialog;
    // "line three" has ten bytes against eight in the others, so it sets the width. Height is
    // three lines plus the spare one, four in all; an empty prompt counts as one line and gives
    // two.
    EXPECT_EQ(MeasurePrompt("line one\nline two\nline three", &dialog),
              QSize(metrics.horizontalAdvance("line three") + 2, 4 * metrics.height()));
    EXPECT_EQ(MeasurePrompt("", &dialog), QSize(0, 2 * metrics.height()));
    EXPECT_EQ(MeasurePrompt("ab\n", &dialog).height(), 3 * metrics.height());
    // Bytes decide, not pixels: the narrow first line is the one measured.
    EXPECT_EQ(MeasurePrompt("iiii\nWWWW", &dialog).width(), metrics.horizontalAdvance("iiii") + 1);
}

TEST_F(PromptDialogTest, TemplatesConvertFromDialogUnits)
{
    const CDialogUnits units(TemplateFont());
    // The size is checked without Show, since showing would enlarge the dialog for its prompt and
    // hide the template's own measures.
    Shown<CMurmelDlg> password("p");
    EXPECT_EQ(password.size(), QSize(units.X(124), units.Y(78)));
    EXPECT_EQ(password.Control(IDC_SAVEPASSWORD)->geometry(), units.Rect(7, 41, 71, 8));
    EXPECT_EQ(password.Control(IDOK)->geometry(), units.Rect(7, 57, 50, 14));
    Shown<CAskEchoDlg> echo("p");
    EXPECT_EQ(echo.size(), QSize(units.X(124), units.Y(65)));
    EXPECT_EQ(echo.Control(IDCANCEL)->geometry(), units.Rect(67, 44, 50, 14));
    EXPECT_EQ(echo.Control(IDC_ANSWER)->geometry(), units.Rect(7, 22, 110, 12));
    EXPECT_EQ(echo.Control(IDC_SAVEPASSWORD), nullptr);
}

TEST_F(PromptDialogTest, CaptionMaskAndCheckBoxFollowTheMembers)
{
    Shown<CMurmelDlg> password("p");
    EXPECT_EQ(password.windowTitle(), "read_passphrase");
    EXPECT_EQ(static_cast<QLineEdit *>(password.Control(IDC_ANSWER))->echoMode(),
              QLineEdit::Password);
    EXPECT_FALSE(static_cast<QCheckBox *>(password.Control(IDC_SAVEPASSWORD))->isChecked());
    EXPECT_EQ(static_cast<QCheckBox *>(password.Control(IDC_SAVEPASSWORD))->text(),
              "Save Password");

    Shown<CMurmelDlg> checked("p", [](CMurmelDlg &dlg) { dlg.m_bSavePassword = true; });
    EXPECT_TRUE(static_cast<QCheckBox *>(checked.Control(IDC_SAVEPASSWORD))->isChecked());

    Shown<CAskEchoDlg> echo("Continue (yes/no)?");
    EXPECT_EQ(echo.windowTitle(), "read_passphrase");
    EXPECT_EQ(static_cast<QLineEdit *>(echo.Control(IDC_ANSWER))->echoMode(), QLineEdit::Normal);
}

TEST_F(PromptDialogTest, PromptIsShownAsPlainText)
{
    // The tags would disappear from the label if it took the text as rich text; a prompt may
    // contain such characters and must be shown letter by letter.
    Shown<CMurmelDlg> dlg("<b>joe</b>@alpha's Password:");
    auto *pLabel = static_cast<QLabel *>(dlg.Control(IDC_PROMPT));
    EXPECT_EQ(pLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(pLabel->text(), "<b>joe</b>@alpha's Password:");
}

TEST_F(PromptDialogTest, GrownBy40By26MovesEveryControlByItsShares)
{
    Shown<CMurmelDlg> dlg("p");
    dlg.Show();
    // Taken after Show, so the growth for the prompt is already in it and only the 40 by 26 added
    // below is measured.
    const QSize before = dlg.size();
    std::map<uint32_t, QRect> was;
    for (uint32_t id : {1001u, 1000u, 1u, 2u, 1002u})
        was[id] = dlg.Control(id)->geometry();

    dlg.setFixedSize(before + QSize(40, 26));
    // Lets pending resize and layout events run before the geometry is read.
    QApplication::processEvents();
    ASSERT_EQ(dlg.size(), before + QSize(40, 26));

    // Control 1001 takes the whole growth in both directions. Control 1000 moves down 26 and
    // widens by 40, the buttons move down 26 and right by half the width, 20, and 1002 only moves
    // down.
    EXPECT_EQ(dlg.Control(1001)->geometry(), was[1001].adjusted(0, 0, 40, 26));
    EXPECT_EQ(dlg.Control(1000)->geometry(), was[1000].translated(0, 26).adjusted(0, 0, 40, 0));
    EXPECT_EQ(dlg.Control(IDOK)->geometry(), was[IDOK].translated(20, 26));
    EXPECT_EQ(dlg.Control(IDCANCEL)->geometry(), was[IDCANCEL].translated(20, 26));
    EXPECT_EQ(dlg.Control(1002)->geometry(), was[1002].translated(0, 26));
}

TEST_F(PromptDialogTest, LongPromptGrowsTheDialogAndShortOneKeepsTheTemplateWidth)
{
    Shown<CMurmelDlg> small("Password:");
    // Must be read before Show, because it is the base from which the growth of both dialogs is
    // worked out.
    const QSize templateSize = small.size();
    const int cyPromptTemplate = small.Control(IDC_PROMPT)->height();
    small.Show();
    EXPECT_EQ(small.width(), templateSize.width());
    // The spare line makes even one short line taller than the template's 8 units.
    EXPECT_EQ(small.height(),
              std::max(templateSize.height(),
                       templateSize.height() - cyPromptTemplate + 2 * metrics.height()));

    const QByteArray longLine(90, 'W');
    const QByteArray prompt = "first\n" + longLine + "\nthird";
    Shown<CMurmelDlg> large(prompt);
    const QRect promptBefore = large.Control(IDC_PROMPT)->geometry();
    large.Show();
    const QSize need = MeasurePrompt(prompt, &large);
    // Each side grows by the difference between the measured prompt and its place in the template,
    // so the label ends up at exactly the measured size.
    EXPECT_EQ(large.width(), templateSize.width() - promptBefore.width() + need.width());
    EXPECT_EQ(large.height(), templateSize.height() - promptBefore.height() + need.height());
    EXPECT_EQ(large.Control(IDC_PROMPT)->size(), need);
    EXPECT_EQ(large.Control(IDC_ANSWER)->y(),
              large.height() - templateSize.height() + CDialogUnits(TemplateFont()).Y(22));
}

TEST_F(PromptDialogTest, AnswerFieldHasTheFocusAfterShowing)
{
    Shown<CMurmelDlg> dlg("Password:");
    dlg.Show();
    dlg.activateWindow();
    // The focus widget is null while no window of the application is active, so the checks below
    // make sense only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    EXPECT_EQ(QApplication::focusWidget(), dlg.Control(IDC_ANSWER));
    // The template's first tab stop stays OK: Tab from the answer reaches the check box.
    EXPECT_EQ(dlg.Control(IDOK)->nextInFocusChain(), dlg.Control(IDCANCEL));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dlg.Control(IDC_SAVEPASSWORD));
}

TEST_F(PromptDialogTest, OkTakesTheAnswerAndTheCheckBox)
{
    Shown<CMurmelDlg> dlg("Password:");
    dlg.Show();
    auto *pEdit = static_cast<QLineEdit *>(dlg.Control(IDC_ANSWER));
    QTest::keyClicks(pEdit, "s3cret");
    static_cast<QCheckBox *>(dlg.Control(IDC_SAVEPASSWORD))->setChecked(true);
    static_cast<QPushButton *>(dlg.Control(IDOK))->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Built from pointer and length, so the comparison does not depend on a terminating zero in
    // the answer's buffer.
    EXPECT_EQ(std::string(dlg.m_strAnswer.Data(), dlg.m_strAnswer.Size()), "s3cret");
    EXPECT_TRUE(dlg.m_bSavePassword);
    EXPECT_TRUE(pEdit->text().isEmpty()) << "the field lets go of the password";
}

// An answer that is never saved: the box shows, unticked and disabled, even
// when it was asked to start ticked, and nothing reads it as ticked.
TEST_F(PromptDialogTest, SaveNotOfferedDisablesTheCheckBox)
{
    Shown<CMurmelDlg> dlg("(joe@alpha) Verification code:", [](CMurmelDlg &d) {
        d.m_bOfferSave = false;
        d.m_bSavePassword = true;
    });
    dlg.Show();
    auto *pSave = static_cast<QCheckBox *>(dlg.Control(IDC_SAVEPASSWORD));
    EXPECT_FALSE(pSave->isEnabled());
    EXPECT_FALSE(pSave->isChecked());
    pSave->setChecked(true); // only code, never the user, can tick it now
    QTest::keyClicks(dlg.Control(IDC_ANSWER), "123456");
    static_cast<QPushButton *>(dlg.Control(IDOK))->click();
    EXPECT_EQ(std::string(dlg.m_strAnswer.Data(), dlg.m_strAnswer.Size()), "123456");
    // The box was ticked by code when OK was clicked, so false here shows that OK does not take
    // over the box's state while saving is not offered.
    EXPECT_FALSE(dlg.m_bSavePassword);
}

} // namespace
