// View > Start at Login and the autostart entry it writes: the Exec line's
// quoting for paths with blanks, quotes and other reserved characters, the key
// that names the entry's file and reads back, the entry keeping its file while
// others are opened and saved, the question when it names another file, and
// its removal.
#include "AppTestSupport.h"

#include "app/AutostartEntry.h"
#include "app/MainFrame.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"
#include "widgets/MessageBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <optional>
#include <ostream>

namespace {

// Gives an empty string when the entry cannot be opened, so a comparison with non-empty contents
// also proves that the file is there.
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

// One program and tunnel file with the Exec value they must produce, compared as raw text with
// both levels of escaping still in place.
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

// Two rules apply in turn. In the Backslash row, a\b first becomes a\\b inside the quotes, and the
// string escapes then double that to a\\\\b. A dollar sign or backtick ends up with two
// backslashes before it, while ; and & and a single quote only need the surrounding quotes. A
// percent sign is doubled with or without quotes. Control characters cannot be written at all, so
// such a path yields no entry.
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
    // A refusal leaves the whole contents empty, not just the Exec line, so there is nothing
    // half-finished to write.
    if (strExpected.isEmpty()) {
        EXPECT_TRUE(strContents.isEmpty()) << strContents.toStdString();
        return;
    }
    EXPECT_EQ(ExecLine(strContents), strExpected);
    EXPECT_TRUE(strContents.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The leading newline makes sure that the key starts a line and is not the tail of another
    // one.
    EXPECT_TRUE(strContents.contains(QStringLiteral("\nType=Application\n")));
}

INSTANTIATE_TEST_SUITE_P(Paths, ExecLineTest, testing::ValuesIn(kExecRows),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The key that names the entry's tunnel file reads back as written, whatever the
// path holds.
const char *const kKeyPaths[] = {
    "/home/u/my tunnels.tun",
    "/home/u/trailing blank .tun",
    R"(/home/u/say "hi" it's.tun)",
    R"(/home/u/a\b\\c.tun)",
    R"(/home/u/looks\sescaped\n.tun)",
    "/home/j\xc3\xbcrgen/T\xc3\xbcnnel \xe2\x80\x93 \xe6\x9d\xb1\xe4\xba\xac.tun",
    "/home/u/$(x)`y`;&100%f.tun",
};

class StartAtLoginTest : public AppTest
{
protected:
    void TearDown() override
    {
        // The settings' folder is shared by all tests of the process.
        AutostartEntry::Remove();
        // rmdir removes the folder only when it is empty. It has to go, because
        // UnwritableFolderIsToldAndLeavesTheItemOff requires that nothing exists at this path.
        QDir().rmdir(QFileInfo(AutostartEntry::FilePath()).path());
        AppTest::TearDown();
    }

    static void WriteEntryFile(const QString &strContents)
    {
        // The folder is missing at the start of a test, and opening a file for writing does not
        // create it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(AutostartEntry::FilePath()).path()));
        QFile file(AutostartEntry::FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sizes are compared in UTF-8 bytes, since write() counts bytes and a path may hold
        // characters longer than one.
        ASSERT_EQ(file.write(strContents.toUtf8()), strContents.toUtf8().size());
    }
};

class TunnelFileKeyTest : public StartAtLoginTest, public testing::WithParamInterface<const char *>
{
};

TEST_P(TunnelFileKeyTest, RoundTripsThePath)
{
    const QString strPath = QString::fromUtf8(GetParam());
    QString strError;
    ASSERT_TRUE(AutostartEntry::Write(QStringLiteral("/usr/bin/velmora"), strPath, &strError))
        << strError.toStdString();
    // The expected value is wrapped in an optional, so an entry that does not name a file fails
    // here too.
    EXPECT_EQ(AutostartEntry::TunnelFile(), std::optional<QString>(strPath));
    // One line, with no blank that a reader could trim away.
    const QStringList aKeyLines =
        ReadEntry().split(u'\n').filter(QStringLiteral("X-Velmora-TunnelFile="));
    ASSERT_EQ(aKeyLines.size(), 1);
    // Blanks are stored as \s, so "my tunnels" stands in the file as my\stunnels. A path that
    // really contains \s must therefore have its backslash escaped, or it would read back with a
    // blank.
    EXPECT_FALSE(aKeyLines[0].contains(u' ')) << aKeyLines[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Paths, TunnelFileKeyTest, testing::ValuesIn(kKeyPaths));

// The two empty-looking results differ: "" means the entry says that there is no file, nullptr
// means it does not say.
struct EntryReadRow
{
    const char *pszName;
    const char *pszEntry;
    const char *pszFile; // nullptr: the entry does not say
};

void PrintTo(const EntryReadRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// In the first row the Exec line names /a.tun, yet the answer is still "does not say", because the
// file is never guessed from the command. In BlanksAroundEquals the value /a\sb.tun becomes "/a
// b.tun", with the blanks around the equals sign and the carriage return dropped. The last rows
// show that the key must match in full and stand in the main group.
const EntryReadRow kEntryReadRows[] = {
    {"OlderVersionWithoutKey",
     "[Desktop Entry]\nType=Application\nExec=/usr/bin/velmora --minimized --connect /a.tun\n",
     nullptr},
    {"NoFile", "[Desktop Entry]\nX-Velmora-TunnelFile=\n", ""},
    {"BlanksAroundEquals", "[Desktop Entry]\nX-Velmora-TunnelFile = /a\\sb.tun\r\n", "/a b.tun"},
    {"OnlyTheMainGroupCounts",
     "[Desktop Entry]\nType=Application\n[Desktop Action x]\nX-Velmora-TunnelFile=/x.tun\n",
     nullptr},
    {"LongerKeyIsAnother", "[Desktop Entry]\nX-Velmora-TunnelFileOld=/x.tun\n", nullptr},
    {"LocalizedKeyIsAnother", "[Desktop Entry]\nX-Velmora-TunnelFile[de]=/x.tun\n", nullptr},
};

class EntryReadTest : public StartAtLoginTest, public testing::WithParamInterface<EntryReadRow>
{
};

TEST_P(EntryReadTest, TellsTheTunnelFile)
{
    WriteEntryFile(QString::fromUtf8(GetParam().pszEntry));
    const std::optional<QString> strFile = AutostartEntry::TunnelFile();
    // The message is evaluated only when the check fails, which is when strFile holds a value, so
    // the access to it is valid.
    if (!GetParam().pszFile)
        EXPECT_FALSE(strFile.has_value()) << strFile->toStdString();
    else
        EXPECT_EQ(strFile, std::optional<QString>(QString::fromUtf8(GetParam().pszFile)));
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryReadTest, testing::ValuesIn(kEntryReadRows),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A missing entry gives no value at all, as opposed to the empty path of an entry written without
// a file.
TEST_F(StartAtLoginTest, NoEntryNoFileToTell)
{
    EXPECT_FALSE(AutostartEntry::TunnelFile().has_value());
}

TEST_F(StartAtLoginTest, EntryKeepsItsFileWhileOtherFilesAreOpenedAndSaved)
{
    // The tests point XDG_CONFIG_HOME at a folder of their own.
    ASSERT_TRUE(AutostartEntry::FilePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    ASSERT_TRUE(AutostartEntry::FilePath().endsWith(QStringLiteral("/autostart/velmora.desktop")));
    // The steps below toggle the item, so an entry left by another test would turn every
    // expectation round.
    ASSERT_FALSE(AutostartEntry::Exists());
    // The entry starts the running program, which is the test binary here, so the expected
    // contents are built from the same path.
    const QString strProgram = QCoreApplication::applicationFilePath();
    // The blank in the name forces quotes in the Exec line, which the check of its ending relies
    // on.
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

    // Without a file the start connects nothing; a second click removes it.
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    EXPECT_TRUE(pItem->isChecked());
    EXPECT_EQ(ReadEntry(), AutostartEntry::Contents(strProgram, QString()));
    EXPECT_FALSE(ReadEntry().contains(QStringLiteral("--connect")));
    // An optional that holds an empty string: the entry exists and says that it has no file.
    EXPECT_EQ(AutostartEntry::TunnelFile(), std::optional<QString>(QString()));
    EXPECT_TRUE(pItem->statusTip().contains(QStringLiteral("without a tunnel file")))
        << pItem->statusTip().toStdString();
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    EXPECT_FALSE(AutostartEntry::Exists());
    EXPECT_FALSE(pItem->isChecked());

    ASSERT_TRUE(frame.OpenTunnelFile(strFirst));
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    EXPECT_TRUE(pItem->isChecked());
    // Kept as the reference for the following steps; each compares the whole text, so even a
    // rewrite with another path would show.
    const QString strEntry = ReadEntry();
    EXPECT_EQ(strEntry, AutostartEntry::Contents(strProgram, strFirst));
    EXPECT_TRUE(ExecLine(strEntry).endsWith(" --connect \"" + strFirst + "\""));
    EXPECT_EQ(AutostartEntry::TunnelFile(), std::optional<QString>(strFirst));
    EXPECT_TRUE(pItem->statusTip().contains(strFirst)) << pItem->statusTip().toStdString();
    EXPECT_TRUE(pItem->toolTip().contains(strFirst)) << pItem->toolTip().toStdString();

    // Looking at another file, and saving it or the tree under a new name,
    // changes nothing of what starts at login.
    ASSERT_TRUE(frame.OpenTunnelFile(strSecond));
    EXPECT_EQ(ReadEntry(), strEntry);
    ASSERT_TRUE(frame.SaveTunnelFile(strSecond));
    EXPECT_EQ(ReadEntry(), strEntry);
    // Saving under a new name changes the open file's path, and the entry must not follow it.
    ASSERT_TRUE(frame.SaveTunnelFile(TempPath(QStringLiteral("third.tun"))));
    EXPECT_EQ(ReadEntry(), strEntry);
    // Refreshes the item while another file is open; its check mark and tip must still come from
    // the entry, not from the open file.
    frame.UpdateCommandStates();
    EXPECT_TRUE(pItem->isChecked());
    EXPECT_TRUE(pItem->statusTip().contains(strFirst)) << pItem->statusTip().toStdString();

    // Back on the entry's own file, a click removes it without a question.
    ASSERT_TRUE(frame.OpenTunnelFile(strFirst));
    EXPECT_EQ(ReadEntry(), strEntry);
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    EXPECT_FALSE(AutostartEntry::Exists());
    EXPECT_FALSE(pItem->isChecked());
    // With the entry gone, the tip falls back to the fixed text and no longer names a file.
    EXPECT_EQ(pItem->statusTip(), StringTable::StatusText(ID_VIEW_START_AT_LOGIN));
    // Nothing was taken from the record earlier in this test, so this covers all the steps above,
    // not just the last click.
    EXPECT_TRUE(CMessageBox::TakeShown().isEmpty());
}

TEST_F(StartAtLoginTest, FileNameInTheToolTipIsNoMarkup)
{
    // Qt shows a tool tip as rich text when it looks like markup, so an unescaped <b> in a file
    // name would vanish from the tip and change its style.
    const QString strFile = TempPath(QStringLiteral("<b>bold.tun"));
    WriteTunnelFile(strFile, {QStringLiteral("alpha")});
    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strFile));
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    const QString strTip = frame.Action(ID_VIEW_START_AT_LOGIN)->toolTip();
    EXPECT_TRUE(strTip.contains(QStringLiteral("&lt;b&gt;bold.tun"))) << strTip.toStdString();
}

// The entry that names another file than the one open (or none that can be
// told), and what each answer of the question does to it.
enum class EEntryBefore
{
    FirstFile,    // written for the first file
    NoFile,       // written while no file was open
    OlderVersion, // for the first file, without the key that names it
};

// AsBefore means the same text to the character, not merely an entry for the same file.
enum class EEntryAfter
{
    AsBefore,
    SecondFile,
    Removed,
};

// In the answer, Yes stands for "Use This File" and No for "Turn Off"; the box shows those texts
// instead of the standard ones.
struct LoginQuestionRow
{
    const char *pszName;
    EEntryBefore before;
    QMessageBox::StandardButton answer;
    EEntryAfter after;
};

void PrintTo(const LoginQuestionRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// An entry for another file is tried with all three answers. The entries without a file or without
// the key repeat only some, since what differs for them is the wording of the question.
const LoginQuestionRow kLoginQuestionRows[] = {
    {"UseThisFile", EEntryBefore::FirstFile, QMessageBox::Yes, EEntryAfter::SecondFile},
    {"TurnOff", EEntryBefore::FirstFile, QMessageBox::No, EEntryAfter::Removed},
    {"Cancel", EEntryBefore::FirstFile, QMessageBox::Cancel, EEntryAfter::AsBefore},
    {"NoFileEntryUseThisFile", EEntryBefore::NoFile, QMessageBox::Yes, EEntryAfter::SecondFile},
    {"OlderEntryUseThisFile", EEntryBefore::OlderVersion, QMessageBox::Yes,
     EEntryAfter::SecondFile},
    {"OlderEntryCancel", EEntryBefore::OlderVersion, QMessageBox::Cancel, EEntryAfter::AsBefore},
};

class LoginQuestionTest : public StartAtLoginTest,
                          public testing::WithParamInterface<LoginQuestionRow>
{
};

TEST_P(LoginQuestionTest, AnswerDecidesTheEntry)
{
    const LoginQuestionRow &row = GetParam();
    const QString strProgram = QCoreApplication::applicationFilePath();
    // The quotes in the name are escaped in the entry, so the question can show this path
    // correctly only if it was read back and unescaped.
    const QString strFirst = TempPath(QStringLiteral("first \"list\".tun"));
    const QString strSecond = TempPath(QStringLiteral("second.tun"));
    WriteTunnelFile(strFirst, {QStringLiteral("alpha")});
    WriteTunnelFile(strSecond, {QStringLiteral("beta")});
    QString strBefore = AutostartEntry::Contents(
        strProgram, row.before == EEntryBefore::NoFile ? QString() : strFirst);
    // Cuts the key's line out of a current entry. The Exec line still names the first file, but
    // the application must say that the entry does not name one.
    if (row.before == EEntryBefore::OlderVersion)
        strBefore.remove(QRegularExpression(QStringLiteral("^X-Velmora-TunnelFile=.*\\n"),
                                            QRegularExpression::MultilineOption));
    // The entry is in place before the main window is built, as after an earlier run of the
    // program.
    WriteEntryFile(strBefore);

    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strSecond));
    CMessageBox::TakeShown();
    // The answer has to be set before the command, which asks its question and acts on it before
    // it returns.
    CMessageBox::SetNextAnswer(row.answer);
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));

    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    // Fatal, because the text and buttons of the first box are read below.
    ASSERT_EQ(aShown.size(), 1);
    EXPECT_EQ(aShown[0].icon, QMessageBox::Question);
    const QString &strText = aShown[0].strText;
    switch (row.before) {
    case EEntryBefore::FirstFile:
        EXPECT_TRUE(strText.contains(strFirst)) << strText.toStdString();
        break;
    case EEntryBefore::NoFile:
        EXPECT_TRUE(strText.contains(QStringLiteral("without a tunnel file")))
            << strText.toStdString();
        break;
    case EEntryBefore::OlderVersion:
        EXPECT_TRUE(strText.contains(AutostartEntry::FilePath())) << strText.toStdString();
        EXPECT_TRUE(strText.contains(QStringLiteral("does not name"))) << strText.toStdString();
        break;
    }
    // Whatever the entry held before, the question also names the file that would take its place.
    EXPECT_TRUE(strText.contains(strSecond)) << strText.toStdString();
    QStringList aButtons;
    for (const CMessageBox::ButtonText &button : aShown[0].aButtonTexts)
        aButtons << button.strText;
    // Only the buttons with texts of their own are recorded. Cancel keeps its standard text, which
    // QuestionBoxNamesItsChoices looks at in the real box.
    EXPECT_EQ(aButtons, (QStringList{"Use This File", "Turn Off"}));

    switch (row.after) {
    case EEntryAfter::AsBefore:
        EXPECT_EQ(ReadEntry(), strBefore);
        break;
    case EEntryAfter::SecondFile:
        EXPECT_EQ(ReadEntry(), AutostartEntry::Contents(strProgram, strSecond));
        EXPECT_EQ(AutostartEntry::TunnelFile(), std::optional<QString>(strSecond));
        break;
    case EEntryAfter::Removed:
        EXPECT_FALSE(AutostartEntry::Exists());
        break;
    }
    // The check mark tells whether an entry exists. After Cancel it stays on, although the entry
    // does not name the open file.
    EXPECT_EQ(frame.Action(ID_VIEW_START_AT_LOGIN)->isChecked(), row.after != EEntryAfter::Removed);
}

INSTANTIATE_TEST_SUITE_P(Answers, LoginQuestionTest, testing::ValuesIn(kLoginQuestionRows),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The question as the user meets it: buttons that say what they do, Escape
// for Cancel, and Cancel leaves the entry as it was.
TEST_F(StartAtLoginTest, QuestionBoxNamesItsChoices)
{
    const QString strFirst = TempPath(QStringLiteral("first.tun"));
    const QString strSecond = TempPath(QStringLiteral("second.tun"));
    WriteTunnelFile(strFirst, {QStringLiteral("alpha")});
    WriteTunnelFile(strSecond, {QStringLiteral("beta")});
    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strFirst));
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    const QString strEntry = ReadEntry();
    ASSERT_TRUE(frame.OpenTunnelFile(strSecond));

    // Turns the automatic answers off, so that a real box opens and can be examined.
    CMessageBox::SetAnswerAll(false);
    QStringList aSeen;
    bool bSeen = false;
    QTimer poll;
    // OnCommand() blocks while the box is open, so the box has to be examined from a timer that
    // runs in the box's own event loop.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *pBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The box is not up yet; the next tick, 20 ms later, looks again.
        if (!pBox)
            return;
        // Stopped before the key is sent, so that no further tick can examine the box a second
        // time.
        poll.stop();
        bSeen = true;
        for (const QMessageBox::StandardButton button :
             {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
            QAbstractButton *pButton = pBox->button(button);
            // A missing button adds an empty string, which keeps the three texts at fixed
            // positions: Yes, No, Cancel.
            aSeen << (pButton ? pButton->text() : QString());
        }
        QTest::keyClick(pBox, Qt::Key_Escape);
    });
    poll.start(20);
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    // Needed when no box appeared, since the timer would otherwise still be running.
    poll.stop();
    ASSERT_TRUE(bSeen);
    // value() gives an empty string for a missing index, where operator[] would stop the program.
    EXPECT_EQ(aSeen.value(0), "Use This File");
    EXPECT_EQ(aSeen.value(1), "Turn Off");
    EXPECT_FALSE(aSeen.value(2).isEmpty());
    EXPECT_EQ(ReadEntry(), strEntry);
}
TEST_F(StartAtLoginTest, UnwritableFolderIsToldAndLeavesTheItemOff)
{
    // A file where the autostart folder should be.
    const QString strFolder = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart";
    // Holds only because TearDown removes the empty folder after each test; a folder left here
    // would make the open below fail.
    ASSERT_FALSE(QFile::exists(strFolder));
    QFile blocker(strFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    CMainFrame frame;
    // The command counts as handled even though the entry could not be written; the failure is
    // told in a box, not by the return value.
    ASSERT_TRUE(frame.OnCommand(ID_VIEW_START_AT_LOGIN));
    // The item must follow the entry that exists, not the click, or it would promise a start that
    // will not happen.
    EXPECT_FALSE(frame.Action(ID_VIEW_START_AT_LOGIN)->isChecked());
    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1);
    EXPECT_TRUE(aShown[0].strText.contains(AutostartEntry::FilePath()));
    EXPECT_EQ(aShown[0].icon, QMessageBox::Warning);
    // TearDown cannot do this: rmdir removes only folders, and a file left here would block the
    // entry in later tests.
    ASSERT_TRUE(QFile::remove(strFolder));
}

} // namespace
