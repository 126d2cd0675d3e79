/*
 * Drives the folder dialog and the message box both as real windows and through scripted answers.
 * The folder tests move between two sibling folders, of which one holds a file named velmora, and
 * watch whether the choose button follows. A modal call blocks the test, so a timer armed
 * beforehand inspects the window and clicks its button from inside the nested event loop. Requests
 * and shown boxes are recorded in static state, which is emptied up front so that the counts cover
 * one test only.
 */
#include "UpdateTestSupport.h"

#include "explorer/MessageBox.h"
#include "update/FolderDialog.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ostream>

namespace {

const QString kInstruction = QStringLiteral("Velmora Application folder not found\nPlease Select");

class FolderDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // on folders that were not made.
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("with");
        QDir(m_dir.path()).mkpath("without");
        ASSERT_TRUE(WriteFile(With() + "/velmora", "#!/bin/sh\n", true));
        CFolderDialog::TakeRequests();
    }
    QString With() const { return m_dir.path() + "/with"; }
    QString Without() const { return m_dir.path() + "/without"; }

    // Lets the dialog read the folder and settle its button.
    static void Settle() { QTest::qWait(300); }

    QTemporaryDir m_dir;
};

struct SFolderCase
{
    const char *pszName;
    // The file a folder must hold to be chosen; with "" the folder without velmora is accepted
    // too.
    const char *pszCheckFile;
    bool bWithFile; // the folder holds "velmora"
    bool bEnabled;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SFolderCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ChooseButtonTest : public FolderDialogTest, public ::testing::WithParamInterface<SFolderCase>
{
};

TEST_P(ChooseButtonTest, FollowsTheCheckFile)
{
    const QString strFolder = GetParam().bWithFile ? With() : Without();
    CFolderDialog dialog(nullptr, kInstruction, m_dir.path());
    dialog.m_strCheckFile = QString::fromLatin1(GetParam().pszCheckFile);
    dialog.show();
    // Arrive from the other folder, so that the button has to change.
    dialog.setDirectory(GetParam().bWithFile ? Without() : With());
    // The first move has to take effect before the second, or the button would never have been in
    // the other folder's state. HoldsCheckFile thus goes from disabled to enabled, and
    // LacksCheckFile the other way.
    Settle();
    dialog.setDirectory(strFolder);
    Settle();
    ASSERT_NE(dialog.ChooseButton(), nullptr);
    EXPECT_EQ(dialog.ChooseButton()->isEnabled(), GetParam().bEnabled);
    EXPECT_EQ(dialog.StatusText(), strFolder);

    // Enter in the name field accepts only what the button would.
    dialog.accept();
    // A refused accept() leaves the result at its initial Rejected, so both sides are false for
    // LacksCheckFile.
    EXPECT_EQ(dialog.result() == QDialog::Accepted, GetParam().bEnabled);
}

INSTANTIATE_TEST_SUITE_P(Folders, ChooseButtonTest,
                         ::testing::Values(SFolderCase{"HoldsCheckFile", "velmora", true, true},
                                           SFolderCase{"LacksCheckFile", "velmora", false, false},
                                           SFolderCase{"NoCheckFile", "", false, true}),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(FolderDialogTest, ShowsInstructionWithoutNewFolderButton)
{
    CFolderDialog dialog(nullptr, kInstruction, With());
    dialog.SetNoNewFolderButton(true);
    dialog.show();
    EXPECT_EQ(dialog.InstructionText(), kInstruction);
    // Only Qt's own dialog is built from child widgets that findChild can reach; a native one
    // would not offer newFolderButton.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    auto *pNewFolder = dialog.findChild<QToolButton *>("newFolderButton");
    ASSERT_NE(pNewFolder, nullptr);
    // A child of a hidden window is never visible, so this check means something only because the
    // dialog was shown above.
    EXPECT_FALSE(pNewFolder->isVisible());
}

TEST_F(FolderDialogTest, BrowseStartsInTheInitialFolderAndReturnsTheChoice)
{
    CFolderDialog dialog(nullptr, kInstruction, With());
    dialog.m_strCheckFile = "velmora";
    QString strSeenFolder;
    // Fires inside Browse's event loop. The delay gives the dialog time to read the folder and
    // enable its button, as click() does nothing on a disabled one.
    QTimer::singleShot(300, [&] {
        auto *pOpen = qobject_cast<CFolderDialog *>(QApplication::activeModalWidget());
        if (!pOpen)
            return;
        strSeenFolder = pOpen->SelectedFolder();
        pOpen->ChooseButton()->click();
    });
    EXPECT_EQ(dialog.Browse(), With());
    EXPECT_EQ(strSeenFolder, With());
}

TEST_F(FolderDialogTest, ScriptedAnswersReplaceThePerson)
{
    // Answers are used up in order: the first Browse returns With() although the dialog was given
    // Without(), and the second returns the null string.
    CFolderDialog::SetNextAnswer(With());
    CFolderDialog::SetNextAnswer(QString());
    CFolderDialog dialog(nullptr, kInstruction, Without());
    dialog.m_strCheckFile = "velmora";
    EXPECT_EQ(dialog.Browse(), With());
    EXPECT_EQ(dialog.Browse(), QString());
    EXPECT_FALSE(dialog.isVisible());
    const auto aRequests = CFolderDialog::TakeRequests();
    ASSERT_EQ(aRequests.size(), 2u);
    // A scripted call is recorded like a real one, with the folder the dialog was given and not
    // the one it answered.
    EXPECT_EQ(aRequests[0].strInstruction, kInstruction);
    EXPECT_EQ(aRequests[0].strInitialFolder, Without());
    EXPECT_EQ(aRequests[0].strCheckFile, QStringLiteral("velmora"));
}

TEST(MessageBoxTest, ShowsPlainTextWithErrorIconAndOk)
{
    CMessageBox::TakeShown();
    QWidget parent;
    // Text with tags in it: under Qt::AutoText the <b> could be taken for markup and disappear
    // from view.
    const QString strText = QStringLiteral("Copy http://h/<b>x</b>\nERROR  ->995\n");
    // After Show returns, this is compared with null only, since the box may be gone by then;
    // everything else is copied inside the timer.
    QMessageBox *pSeen = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QString strSeenText, strTitle;
    QTimer::singleShot(200, [&] {
        pSeen = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!pSeen)
            return;
        icon = pSeen->icon();
        format = pSeen->textFormat();
        strSeenText = pSeen->text();
        strTitle = pSeen->windowTitle();
        pSeen->button(QMessageBox::Ok)->click();
    });
    CMessageBox::Show(&parent, strText, QMessageBox::Critical);
    ASSERT_NE(pSeen, nullptr);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(strSeenText, strText);
    EXPECT_EQ(strTitle, QStringLiteral("Velmora"));

    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    CMessageBox::Show(&parent, QStringLiteral("second"), QMessageBox::Critical);
    const auto aShown = CMessageBox::TakeShown();
    // The clicked box and the scripted one are both recorded, in the order of the calls.
    ASSERT_EQ(aShown.size(), 2u);
    EXPECT_EQ(aShown[1].strText, QStringLiteral("second"));
    EXPECT_EQ(aShown[1].icon, QMessageBox::Critical);
}

} // namespace
