#include "AppTestSupport.h"

#include "app/MainFrame.h"
#include "explorer/DataView.h"
#include "explorer/ExplorerTestSupport.h"
#include "explorer/MessageBox.h"
#include "model/TunModel.h"
#include "resources/Resource.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QSettings>

namespace {

_TUNDATA *FirstServer(CMainFrame &frame)
{
    return frame.View()->m_model.m_pRoot->aChildren.front()->aChildren.front();
}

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
    ASSERT_TRUE(frame.OpenTunnelFile(strOther));
    ASSERT_TRUE(frame.OpenTunnelFile(strFile));
    frame.UpdateCommandStates();
    for (const int nId : {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS})
        EXPECT_TRUE(frame.Action(nId)->isEnabled()) << nId;

    FirstServer(frame)->SetState(ST_CONNECTED);
    frame.UpdateCommandStates();
    for (const int nId : {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS}) {
        EXPECT_FALSE(frame.Action(nId)->isEnabled()) << nId;
        EXPECT_FALSE(frame.OnCommand(nId)) << nId;
    }

    // The recent entry does nothing while busy: the tree stays as it is.
    FirstServer(frame)->SetState(ST_BUSY);
    frame.OnCommand(ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(FirstServer(frame)->strHost, QStringLiteral("alpha"));

    CMessageBox::SetAnswerAll(true);
    EXPECT_FALSE(frame.close());
    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1);
    EXPECT_EQ(aShown[0].strText, QStringLiteral("Please Disconnet all SSH Server"));
    EXPECT_EQ(aShown[0].icon, QMessageBox::Warning);
    ASSERT_NE(frame.View(), nullptr);
    FirstServer(frame)->SetState(ST_DISCONNECTED);
}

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
    QDir().mkpath(QFileInfo(strTyped).path());
    CMainFrame::SetFileDialogHook([&](bool bSave) {
        EXPECT_TRUE(bSave);
        return strTyped;
    });
    ASSERT_TRUE(frame.OnCommand(ID_FILE_SAVE)); // unnamed: Save asks like Save As
    const QString strSaved = TempPath(QString::fromUtf8(GetParam().pszSaved));
    EXPECT_TRUE(QFileInfo(strSaved).isFile());
    EXPECT_EQ(frame.PathName(), strSaved);
    EXPECT_EQ(frame.windowTitle(), QFileInfo(strSaved).fileName());
    if (strSaved != strTyped) {
        EXPECT_FALSE(QFileInfo::exists(strTyped));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, SaveAsTest,
                         ::testing::Values(SaveAsRow{"Bare", "tunnels", "tunnels.tun"},
                                           SaveAsRow{"Tun", "work.tun", "work.tun"},
                                           SaveAsRow{"Other", "work.bak", "work.bak"},
                                           SaveAsRow{"DotInFolder", "d.x/plain", "d.x/plain.tun"}),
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
    const qint64 nSizeBefore = QFileInfo(strFirst).size();
    _TUNDATA *pInternet = frame.View()->m_model.m_pRoot->aChildren.front();
    frame.View()->m_model.Add(Server("user", "gamma"), pInternet);
    frame.View()->m_model.m_bModified = true;

    int nDialogs = 0;
    CMainFrame::SetFileDialogHook([&](bool bSave) {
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
    EXPECT_EQ(nDialogs, GetParam().bOpened ? 1 : 0);
    EXPECT_EQ(FirstServer(frame)->strHost,
              GetParam().bOpened ? QStringLiteral("beta") : QStringLiteral("alpha"));
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveChangesTest,
                         ::testing::Values(SaveChangesRow{"Yes", QMessageBox::Yes, true, true},
                                           SaveChangesRow{"No", QMessageBox::No, false, true},
                                           SaveChangesRow{"Cancel", QMessageBox::Cancel, false,
                                                          false}),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(FileCommandsTest, CloseOnModifiedTreeHonoursCancelThenRemovesEverything)
{
    const QString strFile = TempPath(QStringLiteral("a.tun"));
    WriteTunnelFile(strFile, {QStringLiteral("alpha"), QStringLiteral("beta")});
    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strFile));
    ASSERT_EQ(frame.MdiArea()->subWindowList().size(), 2);
    frame.View()->m_model.m_bModified = true;

    CMessageBox::SetNextAnswer(QMessageBox::Cancel);
    EXPECT_FALSE(frame.close());
    EXPECT_NE(frame.View(), nullptr);
    EXPECT_EQ(frame.MdiArea()->subWindowList().size(), 2);

    CMessageBox::SetNextAnswer(QMessageBox::No);
    EXPECT_TRUE(frame.close());
    EXPECT_EQ(frame.View(), nullptr);
    EXPECT_TRUE(frame.MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(CMessageBox::TakeShown().size(), 2);
    // The layout was kept for the next start.
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    EXPECT_FALSE(settings.value(QStringLiteral("Workspace/State")).toByteArray().isEmpty());
}

TEST_F(FileCommandsTest, RecentListKeepsFourNewestFirstAndOpensThem)
{
    QStringList aFiles;
    for (int i = 0; i < 5; ++i) {
        aFiles.append(TempPath(QStringLiteral("f%1.tun").arg(i)));
        WriteTunnelFile(aFiles.last(), {QStringLiteral("host%1").arg(i)});
    }
    {
        CMainFrame frame;
        for (const QString &strFile : aFiles)
            frame.OpenTunnelFile(strFile);
        frame.OpenTunnelFile(aFiles[2]); // again: moves to the front, listed once
        EXPECT_EQ(frame.RecentFiles().Entries(),
                  QStringList({aFiles[2], aFiles[4], aFiles[3], aFiles[1]}));
        // A missing file is neither opened nor listed, but becomes the current path.
        frame.OpenTunnelFile(TempPath(QStringLiteral("gone.tun")));
        EXPECT_EQ(frame.PathName(), TempPath(QStringLiteral("gone.tun")));
        EXPECT_EQ(FirstServer(frame)->strHost, QStringLiteral("host2"));
    }
    EXPECT_EQ(StoredRecentFiles(), QStringList({aFiles[2], aFiles[4], aFiles[3], aFiles[1]}));

    CMainFrame frame;
    EXPECT_TRUE(frame.Action(ID_FILE_MRU_FILE1 + 3)->isVisible());
    EXPECT_TRUE(frame.OnCommand(ID_FILE_MRU_FILE1 + 3));
    EXPECT_EQ(FirstServer(frame)->strHost, QStringLiteral("host1"));
    EXPECT_EQ(frame.RecentFiles().Entries().front(), aFiles[1]);
}
