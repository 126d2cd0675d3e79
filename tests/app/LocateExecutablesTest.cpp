/*
 * Runs CVelmoraApp::LocateExecutables() and checks which folder browsers it opens and which paths
 * the settings hold afterwards. SetUp() stores paths to missing files, and a test lays out empty
 * ones with Touch(). Run() then answers the browsers from a list of folders through a hook on
 * CFolderDialog and notes in m_aAsked what each one showed.
 */
#include "AppTestSupport.h"

#include "app/VelmoraApp.h"
#include "engine/ClientPaths.h"
#include "widgets/FolderDialog.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

// Creates the folder first, as open() would fail without it: section() cuts "/a/bin/murmel" down
// to "/a/bin".
void Touch(const QString &strPath)
{
    QDir().mkpath(strPath.section(u'/', 0, -2));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

QString Setting(const char *pszName)
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    return settings.value(QString::fromLatin1(pszName)).toString();
}

// What each browser showed: its instruction, the folder it opened at, whether
// Choose was enabled there and whether it offered a New Folder button.
struct Asked
{
    QString strText;
    QString strStart;
    bool bChooseAtStart;
    bool bChooseAfter;
    bool bNewFolder;
};

} // namespace

class LocateExecutablesTest : public AppTest
{
protected:
    // Both paths lead to files that do not exist, so each program counts as not found unless a
    // test stores other paths.
    void SetUp() override
    {
        AppTest::SetUp();
        QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
        settings.setValue(QStringLiteral("SSH"), TempPath(QStringLiteral("missing/velmora-ssh")));
        settings.setValue(QStringLiteral("MURMEL"), TempPath(QStringLiteral("missing/murmel")));
    }

    // Each browser opens the next folder of the script; an empty folder cancels.
    void Run(const QStringList &aFolders)
    {
        int nNext = 0;
        CFolderDialog::SetBrowseHook([&](CFolderDialog &dlg) {
            // Taken before SelectFolder(), so it holds the state in which the browser opened.
            Asked asked{dlg.InstructionText(), dlg.SelectedFolder(), dlg.IsChooseEnabled(), false,
                        !dlg.testOption(QFileDialog::ReadOnly)};
            // Past the end of the script the answer is empty too, so an unexpected browser is
            // cancelled and shows up in the size of m_aAsked.
            QString strFolder = nNext < aFolders.size() ? aFolders[nNext] : QString();
            ++nNext;
            if (!strFolder.isEmpty()) {
                dlg.SelectFolder(strFolder);
                asked.bChooseAfter = dlg.IsChooseEnabled();
                EXPECT_EQ(dlg.StatusText(), strFolder);
            }
            m_aAsked.append(asked);
            return strFolder;
        });
        CVelmoraApp::LocateExecutables(nullptr);
    }

    QList<Asked> m_aAsked;
};

// The folder picked for velmora-ssh also holds murmel, so the second program is found without
// another browser.
TEST_F(LocateExecutablesTest, OneFolderWithBothAsksOnceAndStoresBoth)
{
    const QString strBin = TempPath(QStringLiteral("bin"));
    Touch(strBin + QStringLiteral("/velmora-ssh"));
    Touch(strBin + QStringLiteral("/murmel"));
    Run({strBin});
    ASSERT_EQ(m_aAsked.size(), 1);
    EXPECT_EQ(m_aAsked[0].strText,
              QStringLiteral("Application velmora-ssh not found\nPlease find application folder"));
    EXPECT_FALSE(m_aAsked[0].bNewFolder);
    EXPECT_EQ(m_aAsked[0].strStart, ClientPaths::ProgramDir());
    EXPECT_FALSE(m_aAsked[0].bChooseAtStart); // no velmora-ssh beside the test program
    EXPECT_TRUE(m_aAsked[0].bChooseAfter);
    EXPECT_EQ(Setting("SSH"), strBin + QStringLiteral("/velmora-ssh"));
    EXPECT_EQ(Setting("MURMEL"), strBin + QStringLiteral("/murmel"));
}

// murmel is missing as well, yet one browser is all that opens, and the stored path stays as
// SetUp() left it.
TEST_F(LocateExecutablesTest, CancelOfTheSshBrowserSkipsTheHelper)
{
    Run({QString()});
    ASSERT_EQ(m_aAsked.size(), 1);
    EXPECT_EQ(Setting("SSH"), TempPath(QStringLiteral("missing/velmora-ssh")));
}

// Neither folder holds both files, so the choice of the first does not settle murmel and a second
// browser has to open.
TEST_F(LocateExecutablesTest, SeparateFoldersAskTwiceAndRefuseAFolderWithoutTheFile)
{
    const QString strSsh = TempPath(QStringLiteral("ssh"));
    const QString strHelper = TempPath(QStringLiteral("helper"));
    Touch(strSsh + QStringLiteral("/velmora-ssh"));
    Touch(strHelper + QStringLiteral("/murmel"));
    Run({strSsh, strHelper});
    ASSERT_EQ(m_aAsked.size(), 2);
    EXPECT_EQ(m_aAsked[1].strText,
              QStringLiteral("Application murmel not found\nPlease find application folder"));
    // The second browser starts where the first one ended, which has no murmel.
    EXPECT_EQ(m_aAsked[1].strStart, strSsh);
    EXPECT_FALSE(m_aAsked[1].bChooseAtStart);
    EXPECT_EQ(Setting("SSH"), strSsh + QStringLiteral("/velmora-ssh"));
    EXPECT_EQ(Setting("MURMEL"), strHelper + QStringLiteral("/murmel"));
}

TEST_F(LocateExecutablesTest, ExistingFilesAskNothing)
{
    const QString strBin = TempPath(QStringLiteral("bin"));
    Touch(strBin + QStringLiteral("/velmora-ssh"));
    Touch(strBin + QStringLiteral("/murmel"));
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.setValue(QStringLiteral("SSH"), strBin + QStringLiteral("/velmora-ssh"));
    settings.setValue(QStringLiteral("MURMEL"), strBin + QStringLiteral("/murmel"));
    settings.sync();
    // With an empty script a browser that did open would be cancelled, yet still be noted in
    // m_aAsked.
    Run({});
    EXPECT_TRUE(m_aAsked.isEmpty());
}
