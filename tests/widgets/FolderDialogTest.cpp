#include "widgets/FolderDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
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
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("with");
        QDir(m_dir.path()).mkpath("without");
        QFile file(With() + "/velmora");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void TearDown() override { CFolderDialog::SetBrowseHook({}); }

    QString With() const { return m_dir.path() + "/with"; }
    QString Without() const { return m_dir.path() + "/without"; }

    // Lets the dialog read the folder and settle its button.
    static void Settle() { QTest::qWait(300); }

    QTemporaryDir m_dir;
};

struct SFolderCase
{
    const char *pszName;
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

// Shown, with the file dialog's own model at work, which enables the button by
// rules of its own.
TEST_P(ChooseButtonTest, FollowsTheCheckFile)
{
    const QString strFolder = GetParam().bWithFile ? With() : Without();
    CFolderDialog dialog(nullptr, kInstruction, m_dir.path());
    dialog.m_strCheckFile = QString::fromLatin1(GetParam().pszCheckFile);
    dialog.show();
    // Arrive from the other folder, so that the button has to change.
    dialog.setDirectory(GetParam().bWithFile ? Without() : With());
    Settle();
    dialog.setDirectory(strFolder);
    Settle();
    ASSERT_NE(dialog.ChooseButton(), nullptr);
    EXPECT_EQ(dialog.IsChooseEnabled(), GetParam().bEnabled);
    EXPECT_EQ(dialog.StatusText(), strFolder);

    // Enter in the name field accepts only what the button would.
    dialog.accept();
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
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    auto *pNewFolder = dialog.findChild<QToolButton *>("newFolderButton");
    ASSERT_NE(pNewFolder, nullptr);
    EXPECT_FALSE(pNewFolder->isVisible());
}

TEST_F(FolderDialogTest, BrowseStartsInTheInitialFolderAndReturnsTheChoice)
{
    CFolderDialog dialog(nullptr, kInstruction, With());
    dialog.m_strCheckFile = "velmora";
    QString strSeenFolder;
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

// The hook stands where the person would: it sees the browser as opened, and
// what it clicks changes the button as a click would.
TEST_F(FolderDialogTest, BrowseHookGetsTheOpenedBrowserInPlaceOfThePerson)
{
    struct SSeen
    {
        QString strStart;
        bool bChooseAtStart = true;
        bool bChooseAfter = false;
        QString strStatusAfter;
        bool bVisible = true;
    } seen;
    CFolderDialog::SetBrowseHook([&](CFolderDialog &dlg) {
        seen.strStart = dlg.SelectedFolder();
        seen.bChooseAtStart = dlg.IsChooseEnabled();
        dlg.SelectFolder(With());
        seen.bChooseAfter = dlg.IsChooseEnabled();
        seen.strStatusAfter = dlg.StatusText();
        seen.bVisible = dlg.isVisible();
        return dlg.SelectedFolder();
    });
    CFolderDialog dialog(nullptr, kInstruction, Without());
    dialog.m_strCheckFile = "velmora";
    EXPECT_EQ(dialog.Browse(), With());
    EXPECT_EQ(seen.strStart, Without());
    EXPECT_FALSE(seen.bChooseAtStart);
    EXPECT_TRUE(seen.bChooseAfter);
    EXPECT_EQ(seen.strStatusAfter, With());
    EXPECT_FALSE(seen.bVisible);
}

} // namespace
