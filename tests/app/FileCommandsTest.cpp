/*
 * Drives the main window's file commands as a user would and checks what ends up on disk, in the
 * title, in the recent list and in the tree. AppTest gives each test empty settings and its own
 * folder. File dialogs are replaced by a hook that returns a path, where an empty one is a cancel,
 * and message boxes are answered by script and collected by TakeShown. Results are mostly read
 * back through a second document or fresh settings, so that the stored state is tested and not
 * only the window's own idea of it.
 */
#include "AppTestSupport.h"

#include "app/MainFrame.h"
#include "explorer/DataView.h"
#include "explorer/ExplorerTestSupport.h"
#include "explorer/ViewTree.h"
#include "model/TunFile.h"
#include "model/TunModel.h"
#include "resources/Resource.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <ostream>
#include <tuple>

namespace {

// The tree must hold at least one entry under Internet; there is no check for an empty list.
_TUNDATA *FirstServer(CMainFrame &frame)
{
    return frame.View()->Model().Internet()->aChildren.front();
}

// Reads through its own QSettings, so it shows what was stored and not the list in a window. The
// result has four entries in any case: a missing key gives an empty string, hence the "" padding
// in the expectations.
QStringList StoredRecentFiles()
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.beginGroup(QStringLiteral("Recent File List"));
    QStringList aPaths;
    for (int i = 1; i <= 4; ++i)
        aPaths.append(settings.value(QStringLiteral("File%1").arg(i)).toString());
    return aPaths;
}

} // namespace

using FileCommandsTest = AppTest;

TEST_F(FileCommandsTest, ConnectedServerDisablesFileCommandsAndRefusesClose)
{
    const QString strFile = TempPath(QStringLiteral("a.tun"));
    const QString strOther = TempPath(QStringLiteral("b.tun"));
    WriteTunnelFile(strFile, {QStringLiteral("alpha")});
    WriteTunnelFile(strOther, {QStringLiteral("beta")});
    CMainFrame frame;
    // The order matters: a.tun, opened last, leads the recent list, and b.tun is the second entry
    // that the test picks below.
    ASSERT_TRUE(frame.OpenTunnelFile(strOther));
    ASSERT_TRUE(frame.OpenTunnelFile(strFile));
    frame.UpdateCommandStates();
    for (const int nId : {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS})
        EXPECT_TRUE(frame.Action(nId)->isEnabled()) << nId;

    // The state is set on the node directly, so the command states have to be brought up to date
    // by hand.
    FirstServer(frame)->SetState(ST_CONNECTED);
    frame.UpdateCommandStates();
    for (const int nId : {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS}) {
        EXPECT_FALSE(frame.Action(nId)->isEnabled()) << nId;
        // A disabled command must also refuse when it is called directly, past its menu entry.
        EXPECT_FALSE(frame.OnCommand(nId)) << nId;
    }

    // The recent entry does nothing while busy: the tree stays as it is.
    FirstServer(frame)->SetState(ST_BUSY);
    // The second recent entry is b.tun. Had it been opened, the first server would be beta.
    frame.OnCommand(ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(FirstServer(frame)->strHost, QStringLiteral("alpha"));

    CMessageBox::SetAnswerAll(true);
    EXPECT_FALSE(frame.close());
    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1);
    EXPECT_EQ(aShown[0].strText, QStringLiteral("Please Disconnet all SSH Server"));
    EXPECT_EQ(aShown[0].icon, QMessageBox::Warning);
    ASSERT_NE(frame.View(), nullptr);
    // Leaves no server marked as busy when the frame is destroyed at the end of the scope.
    FirstServer(frame)->SetState(ST_DISCONNECTED);
}

// Both names are relative to the test's folder: what the dialog returns, and the file that must
// exist afterwards.
struct SaveAsRow
{
    const char *pszName;
    const char *pszTyped;
    const char *pszSaved;
};

class SaveAsTest : public AppTest, public ::testing::WithParamInterface<SaveAsRow>
{
};

TEST_P(SaveAsTest, AppendsTunOnlyToABareName)
{
    CMainFrame frame;
    const QString strTyped = TempPath(QString::fromUtf8(GetParam().pszTyped));
    // Needed for the row with a folder in its name; in the others the folder exists already and
    // nothing changes.
    QDir().mkpath(QFileInfo(strTyped).path());
    CMainFrame::SetFileDialogHook([&](bool bSave) {
        EXPECT_TRUE(bSave);
        return strTyped;
    });
    ASSERT_TRUE(frame.OnCommand(ID_FILE_SAVE)); // unnamed: Save asks like Save As
    const QString strSaved = TempPath(QString::fromUtf8(GetParam().pszSaved));
    EXPECT_TRUE(QFileInfo(strSaved).isFile());
    // The path has to follow the name that was written, not the one typed.
    EXPECT_EQ(frame.PathName(), strSaved);
    EXPECT_EQ(frame.windowTitle(), QFileInfo(strSaved).fileName());
    // Where ".tun" was added, nothing may be left under the bare name.
    if (strSaved != strTyped) {
        EXPECT_FALSE(QFileInfo::exists(strTyped));
    }
}

// In "d.x/plain" the dot belongs to the folder, so the file name still counts as bare and becomes
// "plain.tun". "work.bak" has an ending of its own and keeps it.
INSTANTIATE_TEST_SUITE_P(Names, SaveAsTest,
                         ::testing::Values(SaveAsRow{"Bare", "tunnels", "tunnels.tun"},
                                           SaveAsRow{"Tun", "work.tun", "work.tun"},
                                           SaveAsRow{"Other", "work.bak", "work.bak"},
                                           SaveAsRow{"DotInFolder", "d.x/plain", "d.x/plain.tun"}),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(FileCommandsTest, FailedSaveAsKeepsThePathAndTitleOfTheFileOnDisk)
{
    const QString strFile = TempPath(QStringLiteral("kept.tun"));
    WriteTunnelFile(strFile, {QStringLiteral("alpha")});
    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strFile));
    // No such folder: the save fails.
    const QString strGone = TempPath(QStringLiteral("gone/elsewhere.tun"));
    CMainFrame::SetFileDialogHook([&](bool) { return strGone; });
    // True says that the command ran, not that the file was saved; the failure shows in the
    // message box.
    ASSERT_TRUE(frame.OnCommand(ID_FILE_SAVE_AS));
    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1);
    EXPECT_EQ(aShown.front().strText, QStringLiteral("Save File Error"));
    // The window may take over the new path only after a successful write, or the next Save would
    // aim at a file that was never made.
    EXPECT_EQ(frame.PathName(), strFile);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("kept.tun"));
}

struct OverwriteRow
{
    const char *pszName;
    const char *pszExisting; // the file there before the save
    const char *pszTyped;    // what the dialog gives first
    const char *pszRetyped;  // what it gives when shown again, null for a cancel
    QMessageBox::StandardButton answer;
    const char *pszAsked;   // the file the overwrite question names, null for none
    const char *pszWritten; // the file the tree goes to
};

class OverwriteTest : public AppTest, public ::testing::WithParamInterface<OverwriteRow>
{
};

// The overwrite question names the file that is about to be written, that is the
// name with ".tun" added, and No to it leaves that file alone.
TEST_P(OverwriteTest, AsksAboutTheFileThatIsWritten)
{
    const OverwriteRow &row = GetParam();
    // Deliberately not a tunnel file: the test compares these bytes later to see whether the file
    // was touched.
    const QByteArray oldBytes("older notes\n");
    const QString strExisting = TempPath(QString::fromUtf8(row.pszExisting));
    {
        // The inner scope closes the file, so its bytes are on disk before the window looks for
        // it.
        QFile file(strExisting);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(oldBytes);
    }
    CMainFrame frame;
    _TUNDATA *pInternet = frame.View()->Model().Internet();
    frame.View()->Document().Add(Server("user", "alpha"), pInternet);
    int nDialogs = 0;
    CMainFrame::SetFileDialogHook([&](bool bSave) {
        EXPECT_TRUE(bSave);
        // The first call gets the typed name and later ones the second name. A null there gives an
        // empty path, so a dialog too many is cancelled and shows up in the count.
        const char *pszGiven = nDialogs++ == 0 ? row.pszTyped : row.pszRetyped;
        return pszGiven ? TempPath(QString::fromUtf8(pszGiven)) : QString();
    });
    CMessageBox::SetNextAnswer(row.answer);
    ASSERT_TRUE(frame.OnCommand(ID_FILE_SAVE_AS));

    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    if (row.pszAsked) {
        ASSERT_EQ(aShown.size(), 1);
        // The question gives the file name alone, without its folder.
        EXPECT_EQ(aShown[0].strText,
                  QStringLiteral("%1 already exists.\nDo you want to replace it?")
                      .arg(QString::fromUtf8(row.pszAsked)));
        EXPECT_EQ(aShown[0].icon, QMessageBox::Warning);
    } else {
        EXPECT_TRUE(aShown.isEmpty());
    }
    // Answering No must lead back to the dialog instead of ending the command, so that row counts
    // two dialogs.
    EXPECT_EQ(nDialogs, row.pszRetyped ? 2 : 1);
    const QString strWritten = TempPath(QString::fromUtf8(row.pszWritten));
    EXPECT_EQ(frame.PathName(), strWritten);
    // A second document loads the file, so the check covers what was written and not the tree
    // still in the window.
    CTunDocument rereadDocument;
    CDataView reread(rereadDocument);
    ASSERT_TRUE(reread.LoadFile(strWritten));
    EXPECT_EQ(DescribeModel(reread.Model()), QStringList({"0 Internet 0", "  1 user@alpha:22 1"}));
    // When another file was written, the old one must be the same byte for byte. In the Yes row it
    // is the file replaced, so there is nothing to compare.
    if (strExisting != strWritten) {
        QFile file(strExisting);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), oldBytes);
    }
}

// Typing "x" means writing "x.tun". In the first two rows that file exists and is asked about. In
// the third only "x" exists, so no question comes, "x.tun" is new and "x" stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Names, OverwriteTest,
    ::testing::Values(OverwriteRow{"YesReplacesTheTunFile", "x.tun", "x", nullptr, QMessageBox::Yes,
                                   "x.tun", "x.tun"},
                      OverwriteRow{"NoShowsTheDialogAgain", "x.tun", "x", "y", QMessageBox::No,
                                   "x.tun", "y.tun"},
                      OverwriteRow{"BareFileIsNotTheOneWritten", "x", "x", nullptr,
                                   QMessageBox::Yes, nullptr, "x.tun"}),
    [](const auto &info) { return std::string(info.param.pszName); });

struct FailedOpenRow
{
    const char *pszName;
    const char *pszContent; // null: there is no file at the path
    const char *pszMessage; // the box the user is shown, null for none
};

class FailedOpenTest : public AppTest, public ::testing::WithParamInterface<FailedOpenRow>
{
};

// A file that does not load leaves the path, the title and the recent list to the
// tree still shown, so that the next Save writes that tree back where it came from
// and never over the file that failed.
TEST_P(FailedOpenTest, LeavesPathTitleAndRecentListToTheTreeShown)
{
    const QString strGood = TempPath(QStringLiteral("good.tun"));
    WriteTunnelFile(strGood, {QStringLiteral("alpha")});
    const QString strBad = TempPath(QStringLiteral("notes.tun"));
    if (GetParam().pszContent) {
        QFile file(strBad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().pszContent);
    }
    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strGood));
    // Taken before the failed open, to compare the view's own caption afterwards.
    const QString strCaption = frame.View()->windowTitle();

    // Only the open dialog gets the bad path. A save dialog would be cancelled, so a Save that had
    // lost its path could not pass unnoticed.
    CMainFrame::SetFileDialogHook([&](bool bSave) { return bSave ? QString() : strBad; });
    ASSERT_TRUE(frame.OnCommand(ID_FILE_OPEN));
    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    if (GetParam().pszMessage) {
        ASSERT_EQ(aShown.size(), 1);
        EXPECT_EQ(aShown[0].strText, QString::fromUtf8(GetParam().pszMessage));
    } else {
        EXPECT_TRUE(aShown.isEmpty());
    }
    EXPECT_EQ(frame.PathName(), strGood);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("good.tun"));
    EXPECT_EQ(frame.View()->windowTitle(), strCaption);
    EXPECT_EQ(frame.RecentFiles().Entries(), QStringList({strGood}));
    // The failed path must not have been stored either; the three unused places read as empty.
    EXPECT_EQ(StoredRecentFiles(), QStringList({strGood, "", "", ""}));
    EXPECT_EQ(FirstServer(frame)->strHost, QStringLiteral("alpha"));

    _TUNDATA *pInternet = frame.View()->Model().Internet();
    // A second server makes the coming Save visible: it must turn up in the good file.
    frame.View()->Document().Add(Server("user", "beta"), pInternet);
    frame.View()->Document().SetModified(true);
    ASSERT_TRUE(frame.OnCommand(ID_FILE_SAVE));
    // Saving to the known path neither asks nor complains.
    EXPECT_TRUE(CMessageBox::TakeShown().isEmpty());
    // The file that failed keeps its bytes, and the one that was missing must not have been
    // created by the Save.
    if (GetParam().pszContent) {
        QFile file(strBad);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(GetParam().pszContent));
    } else {
        EXPECT_FALSE(QFileInfo::exists(strBad));
    }
    CTunDocument rereadDocument;
    CDataView reread(rereadDocument);
    ASSERT_TRUE(reread.LoadFile(strGood));
    EXPECT_EQ(DescribeModel(reread.Model()),
              QStringList({"0 Internet 0", "  1 user@alpha:22 1", "  1 user@beta:22 1"}));
}

// A missing file is passed over without a box, while one that exists but is no tunnel file brings
// the error message.
INSTANTIATE_TEST_SUITE_P(Files, FailedOpenTest,
                         ::testing::Values(FailedOpenRow{"Missing", nullptr, nullptr},
                                           FailedOpenRow{"Damaged",
                                                         "Meeting at nine.\nBring the keys.\n",
                                                         "Load File Error"}),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct SaveChangesRow
{
    const char *pszName;
    QMessageBox::StandardButton answer;
    bool bSaved;  // the modified tree was written first
    bool bOpened; // the other file was opened
};

class SaveChangesTest : public AppTest, public ::testing::WithParamInterface<SaveChangesRow>
{
};

TEST_P(SaveChangesTest, OpenAsksFirst)
{
    const QString strFirst = TempPath(QStringLiteral("first.tun"));
    const QString strSecond = TempPath(QStringLiteral("second.tun"));
    WriteTunnelFile(strFirst, {QStringLiteral("alpha")});
    WriteTunnelFile(strSecond, {QStringLiteral("beta")});
    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strFirst));
    // One more server makes the file longer, so growth is enough to tell whether the changed tree
    // was written.
    const qint64 nSizeBefore = QFileInfo(strFirst).size();
    _TUNDATA *pInternet = frame.View()->Model().Internet();
    frame.View()->Document().Add(Server("user", "gamma"), pInternet);
    frame.View()->Document().SetModified(true);

    int nDialogs = 0;
    CMainFrame::SetFileDialogHook([&](bool bSave) {
        // Counts the dialogs, so that a cancelled question can be shown to open none.
        ++nDialogs;
        EXPECT_FALSE(bSave);
        return strSecond;
    });
    CMessageBox::SetNextAnswer(GetParam().answer);
    frame.OnCommand(ID_FILE_OPEN);

    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1);
    EXPECT_EQ(aShown[0].strText, QStringLiteral("Save Changes ?"));
    EXPECT_EQ(aShown[0].icon, QMessageBox::Question);
    EXPECT_EQ(QFileInfo(strFirst).size() > nSizeBefore, GetParam().bSaved);
    // The question comes before the dialog: after Cancel the file is not even asked for.
    EXPECT_EQ(nDialogs, GetParam().bOpened ? 1 : 0);
    EXPECT_EQ(FirstServer(frame)->strHost,
              GetParam().bOpened ? QStringLiteral("beta") : QStringLiteral("alpha"));
}

// Yes writes first.tun and then opens second.tun, No opens it without writing, and Cancel does
// neither and keeps alpha in the tree.
INSTANTIATE_TEST_SUITE_P(Answers, SaveChangesTest,
                         ::testing::Values(SaveChangesRow{"Yes", QMessageBox::Yes, true, true},
                                           SaveChangesRow{"No", QMessageBox::No, false, true},
                                           SaveChangesRow{"Cancel", QMessageBox::Cancel, false,
                                                          false}),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A command that would drop the tree asks "Save Changes ?" first; when Yes does
// not get the tree written, the command stops and the changes stay.
struct GuardedCommandRow
{
    const char *pszName;
    int nId; // 0: the window's own close request
};

struct UnsavedEndRow
{
    const char *pszName;
    const char *pszSaveAs;  // what the save dialog gives, null for a cancel
    const char *pszMessage; // the box that tells of the failure, null for none
};

// GoogleTest finds this overload by the row's type, so it must stay in the type's namespace.
// Failures then show the row's name instead of its raw bytes.
void PrintTo(const GuardedCommandRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

void PrintTo(const UnsavedEndRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SaveRefusalTest
    : public AppTest,
      public ::testing::WithParamInterface<std::tuple<GuardedCommandRow, UnsavedEndRow>>
{
};

TEST_P(SaveRefusalTest, KeepsTheWindowAndTheChanges)
{
    const auto &[command, end] = GetParam();
    const QString strOther = TempPath(QStringLiteral("other.tun"));
    WriteTunnelFile(strOther, {QStringLiteral("beta")});
    {
        // Destroyed before the next window is made, which therefore has to get its recent list
        // from the stored settings.
        CMainFrame first; // puts the other file on the recent list
        ASSERT_TRUE(first.OpenTunnelFile(strOther));
    }
    // A new window has no path yet, so answering Yes leads to the save dialog, where both ways to
    // fail begin.
    CMainFrame frame;
    _TUNDATA *pInternet = frame.View()->Model().Internet();
    frame.View()->Document().Add(Server("user", "gamma"), pInternet);
    frame.View()->Document().SetModified(true);

    // The folder of the save path does not exist, so that save fails.
    const QString strSaveAs =
        end.pszSaveAs ? TempPath(QString::fromUtf8(end.pszSaveAs)) : QString();
    QList<bool> aDialogs;
    // Records the kind of each dialog. An open dialog would get a file that loads, so a command
    // that went on by mistake would replace the tree and be noticed.
    CMainFrame::SetFileDialogHook([&](bool bSave) {
        aDialogs.append(bSave);
        return bSave ? strSaveAs : strOther;
    });
    CMessageBox::SetNextAnswer(QMessageBox::Yes);
    // A refused close is reported as false, while a command returns true because it was carried
    // out as far as the question.
    if (command.nId == 0)
        EXPECT_FALSE(frame.close());
    else
        EXPECT_TRUE(frame.OnCommand(command.nId));

    QStringList aTexts;
    for (const CMessageBox::Shown &shown : CMessageBox::TakeShown())
        aTexts.append(shown.strText);
    // The order counts: the question first, then the error. A cancelled save dialog adds no box of
    // its own.
    QStringList aExpected = {QStringLiteral("Save Changes ?")};
    if (end.pszMessage)
        aExpected.append(QString::fromUtf8(end.pszMessage));
    EXPECT_EQ(aTexts, aExpected);
    EXPECT_EQ(aDialogs, QList<bool>({true})); // never the open dialog
    ASSERT_NE(frame.View(), nullptr);
    EXPECT_TRUE(frame.View()->Document().IsModified());
    // The unsaved server is still there; opening other.tun would have put beta in its place.
    EXPECT_EQ(FirstServer(frame)->strHost, QStringLiteral("gamma"));
    EXPECT_FALSE(QFileInfo::exists(strSaveAs));
}

// Combine pairs each of the four commands with both endings, which makes eight tests.
INSTANTIATE_TEST_SUITE_P(
    CommandsAndEnds, SaveRefusalTest,
    ::testing::Combine(
        ::testing::Values(GuardedCommandRow{"Close", 0}, GuardedCommandRow{"Exit", ID_APP_EXIT},
                          GuardedCommandRow{"Open", ID_FILE_OPEN},
                          GuardedCommandRow{"Recent", ID_FILE_MRU_FILE1}),
        ::testing::Values(UnsavedEndRow{"FailedSave", "gone/tunnels.tun", "Save File Error"},
                          UnsavedEndRow{"CancelledDialog", nullptr, nullptr})),
    [](const auto &info) {
        // Joins the two names, as in "CloseFailedSave"; test names must be unique and free of
        // blanks.
        return std::string(std::get<0>(info.param).pszName) + std::get<1>(info.param).pszName;
    });

TEST_F(FileCommandsTest, CloseOnModifiedTreeHonoursCancelThenRemovesEverything)
{
    const QString strFile = TempPath(QStringLiteral("a.tun"));
    WriteTunnelFile(strFile, {QStringLiteral("alpha"), QStringLiteral("beta")});
    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strFile));
    ASSERT_EQ(frame.MdiArea()->subWindowList().size(), 2);
    frame.View()->Document().SetModified(true);

    // Cancel must be decided before anything is torn down, so the view and both windows are still
    // there after it.
    CMessageBox::SetNextAnswer(QMessageBox::Cancel);
    EXPECT_FALSE(frame.close());
    EXPECT_NE(frame.View(), nullptr);
    EXPECT_EQ(frame.MdiArea()->subWindowList().size(), 2);

    // No drops the changes and lets the close go on. From here View() is null and must not be
    // used.
    CMessageBox::SetNextAnswer(QMessageBox::No);
    EXPECT_TRUE(frame.close());
    EXPECT_EQ(frame.View(), nullptr);
    EXPECT_TRUE(frame.MdiArea()->subWindowList().isEmpty());
    // One question for each attempt to close; both are collected here at once.
    EXPECT_EQ(CMessageBox::TakeShown().size(), 2);
    // The layout was kept for the next start.
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    // SetUp cleared the settings, so a value found here was stored during this test.
    EXPECT_FALSE(settings.value(QStringLiteral("Workspace/State")).toByteArray().isEmpty());
}

TEST_F(FileCommandsTest, RecentListKeepsFourNewestFirstAndOpensThem)
{
    QStringList aFiles;
    // Five files for a list of four, so that f0 has to drop out.
    for (int i = 0; i < 5; ++i) {
        aFiles.append(TempPath(QStringLiteral("f%1.tun").arg(i)));
        WriteTunnelFile(aFiles.last(), {QStringLiteral("host%1").arg(i)});
    }
    {
        CMainFrame frame;
        for (const QString &strFile : aFiles)
            frame.OpenTunnelFile(strFile);
        // The list was f4, f3, f2, f1; f2 moves up and the others keep their order, giving f2, f4,
        // f3, f1.
        frame.OpenTunnelFile(aFiles[2]); // again: moves to the front, listed once
        EXPECT_EQ(frame.RecentFiles().Entries(),
                  QStringList({aFiles[2], aFiles[4], aFiles[3], aFiles[1]}));
        // A missing file is neither opened nor listed, nor the current path.
        EXPECT_FALSE(frame.OpenTunnelFile(TempPath(QStringLiteral("gone.tun"))));
        EXPECT_EQ(frame.PathName(), aFiles[2]);
        EXPECT_EQ(FirstServer(frame)->strHost, QStringLiteral("host2"));
    }
    // Read after the window is gone, so the list must have reached the settings.
    EXPECT_EQ(StoredRecentFiles(), QStringList({aFiles[2], aFiles[4], aFiles[3], aFiles[1]}));

    CMainFrame frame;
    // The new window shows the stored list. The fourth entry is f1, whose server is host1.
    EXPECT_TRUE(frame.Action(ID_FILE_MRU_FILE1 + 3)->isVisible());
    EXPECT_TRUE(frame.OnCommand(ID_FILE_MRU_FILE1 + 3));
    EXPECT_EQ(FirstServer(frame)->strHost, QStringLiteral("host1"));
    // Opening from the list moves the entry to the front, as any other open does.
    EXPECT_EQ(frame.RecentFiles().Entries().front(), aFiles[1]);
}

// One file command, its standard key, and the key expected when the platform has no binding for
// it.
struct FileKeyRow
{
    const char *pszName;
    int nId;
    QKeySequence::StandardKey key;
    const char *pszFallback; // the key where the desktop names none
};

void PrintTo(const FileKeyRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class FileKeyTest : public AppTest, public ::testing::WithParamInterface<FileKeyRow>
{
};

// The file commands answer to the desktop's keys while the Explorer's tree has the
// focus, as it has after the start.
TEST_P(FileKeyTest, RunsTheCommandFromTheTree)
{
    const FileKeyRow &row = GetParam();
    CMainFrame frame;
    frame.show();
    frame.activateWindow();
    // Focus and shortcuts work only in the active window, so the test stops here if it does not
    // become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QAction *pAction = frame.Action(row.nId);
    // The bindings depend on the platform and can be several or none, so they are asked for at run
    // time rather than written down.
    QList<QKeySequence> aExpected = QKeySequence::keyBindings(row.key);
    if (aExpected.isEmpty())
        aExpected = {QKeySequence::fromString(QString::fromUtf8(row.pszFallback))};
    EXPECT_EQ(pAction->shortcuts(), aExpected);

    int nDialogs = 0;
    // Each dialog is counted and cancelled, so the commands run without reading or writing a file.
    CMainFrame::SetFileDialogHook([&](bool) {
        ++nDialogs;
        return QString();
    });
    QSignalSpy triggered(pAction, &QAction::triggered);
    CViewTree *pTree = frame.View()->Tree();
    // The key is sent to the tree and not to the frame, because the focused widget could swallow
    // it before the command sees it.
    pTree->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), pTree);
    QTest::keySequence(pTree, aExpected.first());
    EXPECT_EQ(triggered.count(), 1);
    // Save asks for a name because the tree has none yet, so it counts one dialog like Open and
    // Save As. Exit has nothing to save and asks for no file. The tree pointer is not used after
    // the key, as Exit closes the window.
    EXPECT_EQ(nDialogs, row.nId == ID_APP_EXIT ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FileKeyTest,
    ::testing::Values(FileKeyRow{"Open", ID_FILE_OPEN, QKeySequence::Open, "Ctrl+O"},
                      FileKeyRow{"Save", ID_FILE_SAVE, QKeySequence::Save, "Ctrl+S"},
                      FileKeyRow{"SaveAs", ID_FILE_SAVE_AS, QKeySequence::SaveAs, "Ctrl+Shift+S"},
                      FileKeyRow{"Exit", ID_APP_EXIT, QKeySequence::Quit, "Ctrl+Q"}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(FileCommandsTest, NoTwoCommandsShareAKey)
{
    const QString strFile = TempPath(QStringLiteral("a.tun"));
    WriteTunnelFile(strFile, {QStringLiteral("alpha")});
    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strFile)); // with a session window and its console
    QHash<QKeySequence, QString> aOwners;
    int nKeys = 0;
    // Searches all levels below the frame, so actions that belong to inner windows are compared as
    // well.
    for (QAction *pAction : frame.findChildren<QAction *>()) {
        for (const QKeySequence &key : pAction->shortcuts()) {
            ++nKeys;
            // An expectation and not an assertion, so that one run lists all the clashes, each
            // with both commands.
            EXPECT_FALSE(aOwners.contains(key))
                << key.toString().toStdString() << ": " << aOwners.value(key).toStdString()
                << " and " << pAction->text().toStdString();
            aOwners.insert(key, pAction->text());
        }
    }
    // A lower bound, without which the test would pass if no action had a key.
    EXPECT_GE(nKeys, 9); // four file commands, Copy, four Explorer commands
}

// SIGTERM and SIGINT end the window as File > Exit does, but nothing waits for
// an answer: an open dialog is cancelled, the servers are disconnected, and
// changes not saved go to a copy of their own instead of being lost or written
// over the file unasked.
struct EndRow
{
    const char *pszName;
    bool bModified;
    bool bDialogOpen;
};

class EndWithoutQuestionsTest : public AppTest, public ::testing::WithParamInterface<EndRow>
{
};

TEST_P(EndWithoutQuestionsTest, ClosesAndKeepsTheUnsavedChanges)
{
    const EndRow &row = GetParam();
    const QString strData = TempPath(QStringLiteral("data"));
    // Kept so that the variable can be put back once the window has closed.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", strData.toLocal8Bit());
    const QString strUnsaved = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                               QStringLiteral("/unsaved");
    // Makes sure the copy will go to the test's folder and not to the data of the user running the
    // tests.
    ASSERT_TRUE(strUnsaved.startsWith(strData));
    const QString strFile = TempPath(QStringLiteral("a.tun"));
    WriteTunnelFile(strFile, {QStringLiteral("alpha")});
    QFile original(strFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = original.readAll();

    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strFile));
    if (row.bModified)
        frame.View()->Document().Add(Server("user", "gamma"), frame.View()->Model().Internet());
    // The first test shows that a connected server makes close() refuse; this way of ending must
    // get past that by itself.
    FirstServer(frame)->SetState(ST_CONNECTED);
    // Set up before the end is asked for, or the signal could be missed.
    QSignalSpy closed(&frame, &CMainFrame::Closed);
    // Stays at -1 when no dialog was run, which the check below relies on.
    int nDialogResult = -1;
    // Runs only once closed.wait() turns the event loop, so the end arrives from the loop as it
    // would in a running program.
    QTimer::singleShot(0, &frame, [&] {
        if (!row.bDialogOpen) {
            frame.EndWithoutQuestions();
            return;
        }
        QDialog dialog(&frame);
        // exec() blocks, so the request is queued first and fires inside the dialog's own loop.
        // The dialog must then be cancelled for exec() to return.
        QTimer::singleShot(0, &frame, [&] { frame.EndWithoutQuestions(); });
        nDialogResult = dialog.exec();
    });
    ASSERT_TRUE(closed.wait(10000));
    qputenv("XDG_DATA_HOME", oldData);

    // Not one box may have been shown, since nobody would be there to answer it.
    EXPECT_TRUE(CMessageBox::TakeShown().isEmpty());
    EXPECT_EQ(frame.View(), nullptr);
    EXPECT_EQ(nDialogResult, row.bDialogOpen ? int(QDialog::Rejected) : -1);
    // The first reading left the position at the end of the file.
    original.seek(0);
    EXPECT_EQ(original.readAll(), bytesBefore) << "the file was written unasked";
    // The copy is named after the file it came from: "a", a hyphen and a further part that the
    // test leaves open.
    const QFileInfoList aKept =
        QDir(strUnsaved).entryInfoList({QStringLiteral("a-*.tun")}, QDir::Files);
    // Exactly one copy with changes, and none without.
    ASSERT_EQ(aKept.size(), row.bModified ? 1 : 0);
    if (row.bModified) {
        CTunModel kept;
        ASSERT_TRUE(TunFile::Load(aKept.front().filePath(), kept));
        QStringList aHosts;
        for (const _TUNDATA *pServer : CTunModel::Children(kept.Internet()))
            aHosts << pServer->strHost;
        // The copy holds the whole tree, the server from the file as well as the added one.
        EXPECT_EQ(aHosts, QStringList({QStringLiteral("alpha"), QStringLiteral("gamma")}));
    }
}

// The first row combines unsaved changes with an open dialog; the second is the plain end, where
// no copy may appear.
INSTANTIATE_TEST_SUITE_P(Ends, EndWithoutQuestionsTest,
                         ::testing::Values(EndRow{"UnsavedChangesAndADialogOpen", true, true},
                                           EndRow{"NothingUnsaved", false, false}),
                         [](const auto &info) { return std::string(info.param.pszName); });
