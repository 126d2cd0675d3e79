// View > Start at Login and the autostart entry it writes: the Exec line's
// quoting for paths with blanks, quotes and other reserved characters, the entry
// following the file in use, and its removal.
#include "AppTestSupport.h"

#include "app/AutostartEntry.h"
#include "app/MainFrame.h"
#include "resources/Resource.h"
#include "widgets/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <ostream>

namespace {

QString ReadEntry()
{
    QFile file(AutostartEntry::FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The Exec line of the entry as written in the file.
QString ExecLine(const QString &strEntry)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Exec=(.*)$"), QRegularExpression::MultilineOption)
            .match(strEntry);
    return match.hasMatch() ? match.captured(1) : QString();
}

struct ExecRow
{
    const char *pszName;
    const char *pszProgram;
    const char *pszFile; // "" for no file
    const char *pszExec; // the line as it stands in the file; "" when refused
};

void PrintTo(const ExecRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const ExecRow kExecRows[] = {
    {"NoFile", "/usr/bin/velmora", "", "/usr/bin/velmora --minimized"},
    {"PlainFile", "/usr/bin/velmora", "/home/u/work.tun",
     "/usr/bin/velmora --minimized --connect /home/u/work.tun"},
    {"Blanks", "/opt/my apps/velmora", "/home/u/my tunnels.tun",
     R"("/opt/my apps/velmora" --minimized --connect "/home/u/my tunnels.tun")"},
    // A quote gets a backslash inside the quotes; the string escapes then double it.
    {"DoubleQuote", "/usr/bin/velmora", R"(/home/u/say "hi".tun)",
     R"(/usr/bin/velmora --minimized --connect "/home/u/say \\"hi\\".tun")"},
    {"Backslash", "/usr/bin/velmora", R"(/home/u/a\b.tun)",
     R"(/usr/bin/velmora --minimized --connect "/home/u/a\\\\b.tun")"},
    {"ShellCharacters", "/usr/bin/velmora", "/home/u/$(x)`y`;&.tun",
     R"(/usr/bin/velmora --minimized --connect "/home/u/\\$(x)\\`y\\`;&.tun")"},
    {"SingleQuote", "/usr/bin/velmora", "/home/u/it's.tun",
     R"(/usr/bin/velmora --minimized --connect "/home/u/it's.tun")"},
    {"PercentIsNoFieldCode", "/usr/bin/velmora", "/home/u/100%f.tun",
     "/usr/bin/velmora --minimized --connect /home/u/100%%f.tun"},
    {"PercentInQuotes", "/usr/bin/velmora", "/home/u/a %u.tun",
     R"(/usr/bin/velmora --minimized --connect "/home/u/a %%u.tun")"},
    {"NewlineRefused", "/usr/bin/velmora", "/home/u/a\nb.tun", ""},
    {"ControlCharacterInProgramRefused", "/usr/bin/vel\tmora", "", ""},
};

class ExecLineTest : public testing::TestWithParam<ExecRow>
{
};

TEST_P(ExecLineTest, QuotesByTheDesktopEntryRules)
{
    const QString strContents = AutostartEntry::Contents(QString::fromUtf8(GetParam().pszProgram),
                                                         QString::fromUtf8(GetParam().pszFile));
    const QString strExpected = QString::fromUtf8(GetParam().pszExec);
    if (strExpected.isEmpty()) {
        EXPECT_TRUE(strContents.isEmpty()) << strContents.toStdString();
        return;
    }
    EXPECT_EQ(ExecLine(strContents), strExpected);
    EXPECT_TRUE(strContents.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(strContents.contains(QStringLiteral("\nType=Application\n")));
}

INSTANTIATE_TEST_SUITE_P(Paths, ExecLineTest, testing::ValuesIn(kExecRows),
                         [](const auto &info) { return std::string(info.param.pszName); });

class StartAtLoginTest : public AppTest
{
protected:
    void TearDown() override
    {
        // The settings' folder is shared by all tests of the process.
        AutostartEntry::Remove();
        QDir().rmdir(QFileInfo(AutostartEntry::FilePath()).path());
        AppTest::TearDown();
    }
};

TEST_F(StartAtLoginTest, MenuItemWritesFollowsAndRemovesTheEntry)
{
    // The tests point XDG_CONFIG_HOME at a folder of their own.
    ASSERT_TRUE(AutostartEntry::FilePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    ASSERT_TRUE(AutostartEntry::FilePath().endsWith(QStringLiteral("/autostart/velmora.desktop")));
    ASSERT_FALSE(AutostartEntry::Exists());
    const QString strProgram = QCoreApplication::applicationFilePath();
    const QString strFirst = TempPath(QStringLiteral("first list.tun"));
    const QString strSecond = TempPath(QStringLiteral("second.tun"));
    WriteTunnelFile(strFirst, {QStringLiteral("alpha")});
    WriteTunnelFile(strSecond, {QStringLiteral("beta")});

    CMainFrame frame;
    frame.UpdateCommandStates();
    QAction *pItem = frame.Action(ID_VIEW_START_AT_LOGIN);
    ASSERT_NE(pItem, nullptr);
    EXPECT_TRUE(pItem->isCheckable());
    EXPECT_FALSE(pItem->isChecked());

    // Without a file the start connects nothing.
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    EXPECT_TRUE(pItem->isChecked());
    EXPECT_EQ(ReadEntry(), AutostartEntry::Contents(strProgram, QString()));
    EXPECT_FALSE(ReadEntry().contains(QStringLiteral("--connect")));

    // The entry follows the file in use while it exists.
    ASSERT_TRUE(frame.OpenTunnelFile(strFirst));
    EXPECT_EQ(ReadEntry(), AutostartEntry::Contents(strProgram, strFirst));
    EXPECT_TRUE(ExecLine(ReadEntry()).endsWith(" --connect \"" + strFirst + "\""));

    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    EXPECT_FALSE(AutostartEntry::Exists());
    EXPECT_FALSE(pItem->isChecked());
    // Once removed, opening another file does not bring it back.
    ASSERT_TRUE(frame.OpenTunnelFile(strSecond));
    EXPECT_FALSE(AutostartEntry::Exists());

    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    EXPECT_EQ(ReadEntry(), AutostartEntry::Contents(strProgram, strSecond));
    EXPECT_TRUE(CMessageBox::TakeShown().isEmpty());
}

TEST_F(StartAtLoginTest, UnwritableFolderIsToldAndLeavesTheItemOff)
{
    // A file where the autostart folder should be.
    const QString strFolder = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart";
    ASSERT_FALSE(QFile::exists(strFolder));
    QFile blocker(strFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    CMainFrame frame;
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    EXPECT_FALSE(frame.Action(ID_VIEW_START_AT_LOGIN)->isChecked());
    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1);
    EXPECT_TRUE(aShown[0].strText.contains(AutostartEntry::FilePath()));
    EXPECT_EQ(aShown[0].icon, QMessageBox::Warning);
    ASSERT_TRUE(QFile::remove(strFolder));
}

} // namespace
