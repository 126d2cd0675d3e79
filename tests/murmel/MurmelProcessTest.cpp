/*
 * Drives the built murmel program as a child process and judges it by its output, its exit status
 * and the store it leaves behind. Many tests first fill the store through Save, which types into a
 * dialog on the offscreen platform, then ask again with attempt=1 and no platform. In that second
 * run only the store can answer: a run that needs a dialog ends in kFatalLine, so that line shows
 * that no entry matched. Listed reads the saved prompts back, and the parameterised suites cover
 * how variables and arguments are read.
 */
#include "MurmelRunFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

namespace {

const QString kJoeAlpha = "joe@alpha's Password:";

class MurmelProcessTest : public MurmelRunFixture, public testing::Test
{
};

TEST_F(MurmelProcessTest, FirstAttemptIsAnsweredFromTheStoreWithoutAnyWindow)
{
    Save(kJoeAlpha, "s3cret");
    // No display and no platform: a dialog could not even start.
    MurmelResult result = RunMurmel({kJoeAlpha}, {{"attempt", "1"}});
    EXPECT_EQ(result.out, "s3cret\n");
    EXPECT_EQ(result.nExitCode, 0);

    // The two arguments are joined with a blank to "joe@ALPHA's Password:", which differs from the
    // saved prompt only in the case of the host.
    result = RunMurmel({"joe@ALPHA's", "Password:"}, {{"attempt", "1"}});
    EXPECT_EQ(result.out, "s3cret\n") << "host compared without case";
}

// A key's passphrase or PIN may name an account in its words; asked for its
// exact words only, no password saved for that account answers it.
TEST_F(MurmelProcessTest, ExactPromptIsNeverAnsweredThroughAnAccount)
{
    Save(kJoeAlpha, "s3cret");
    const QString strPin = "Enter PIN for 'joe@alpha':";
    MurmelResult result = RunMurmel({strPin}, {{"attempt", "1"}, {"MURMEL_EXACT_PROMPT", "1"}});
    // The PIN prompt names joe@alpha, which has an entry, yet the run goes on to the dialog that
    // it cannot show here.
    EXPECT_EQ(result.out, kFatalLine) << "answered from the store";
    Save(strPin, "1234");
    result = RunMurmel({strPin}, {{"attempt", "1"}, {"MURMEL_EXACT_PROMPT", "1"}});
    // Now an entry with exactly these words exists, so the same call is answered without a dialog.
    EXPECT_EQ(result.out, "1234\n");
    // Another letter case of the user is another account.
    result = RunMurmel({"JOE@alpha's", "Password:"}, {{"attempt", "1"}});
    EXPECT_EQ(result.out, kFatalLine) << "answered from another user's entry";
}

TEST_F(MurmelProcessTest, DialogNeededWithoutDisplayIsAFailedStart)
{
    // Three ways to need a dialog: no attempt given, a first attempt with an empty store, and a
    // platform named while no display is set.
    for (const Env &env : {Env{}, Env{{"attempt", "1"}}, Env{{"QT_QPA_PLATFORM", "xcb"}}}) {
        const MurmelResult result = RunMurmel({kJoeAlpha}, env);
        EXPECT_EQ(result.out, kFatalLine);
        EXPECT_EQ(result.nExitCode, 1);
    }
    const MurmelResult echo = RunMurmel({"-ECHO_ON", "Continue?"});
    EXPECT_EQ(echo.out, kFatalLine);
    EXPECT_EQ(echo.nExitCode, 1);
}

TEST_F(MurmelProcessTest, CancelSavesNothingAndPrintsTheLineEnd)
{
    // Types "pw", ticks the box with Tab and blank, then presses Escape, so the cancel has to win
    // over a box that is already ticked.
    const MurmelResult result = Answer({kJoeAlpha}, "pw\t \x1b");
    EXPECT_EQ(result.out, "\n");
    EXPECT_EQ(result.nExitCode, 0);
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_TRUE(home.StoreValue().isEmpty());
}

// An asker that ends the login itself learns of a cancel by the exit status,
// and gets no line that it could take for an empty password.
TEST_F(MurmelProcessTest, CancelToldByItsStatusWhenAskedTo)
{
    Env env{{"QT_QPA_PLATFORM", "offscreen"},
            {"MURMEL_TEST_KEYS", "pw\t \x1b"},
            {"MURMEL_TELL_CANCEL", "1"}};
    MurmelResult result = RunMurmelProgram({kJoeAlpha}, home.Environment(env));
    ASSERT_TRUE(result.bFinished);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.nExitCode, 2);
    EXPECT_TRUE(home.StoreValue().isEmpty());
    // Enter without the tick: the answer is printed with status 0, so status 2 marks the cancel
    // alone and not the variable being set.
    env["MURMEL_TEST_KEYS"] = "pw\n";
    result = RunMurmelProgram({kJoeAlpha}, home.Environment(env));
    EXPECT_EQ(result.out, "pw\n");
    EXPECT_EQ(result.nExitCode, 0);
}

// Asked to, Murmel says on standard error that its dialog waits for the user,
// and only when the dialog shows: an answer from the store says nothing.
TEST_F(MurmelProcessTest, SaysThatItsDialogWaitsOnlyWhenAskedTo)
{
    const Env told = {{"MURMEL_TELL_ASKING", "1"}, {"attempt", "1"}};
    Env dialog = told;
    dialog["QT_QPA_PLATFORM"] = "offscreen";
    dialog["MURMEL_TEST_KEYS"] = "pw\t \n";
    // Called directly because RunMurmel expects standard error to be empty, and here it must hold
    // the notice.
    const MurmelResult asked = RunMurmelProgram({kJoeAlpha}, home.Environment(dialog));
    ASSERT_TRUE(asked.bFinished);
    EXPECT_EQ(asked.out, "pw\n");
    EXPECT_EQ(asked.err, "murmel: waiting for the user's answer\n");

    // Relies on the run above having ticked the box and saved "pw"; without a platform a dialog
    // could not start.
    const MurmelResult stored = RunMurmelProgram({kJoeAlpha}, home.Environment(told));
    ASSERT_TRUE(stored.bFinished);
    EXPECT_EQ(stored.out, "pw\n");
    EXPECT_EQ(stored.err, QByteArray()) << "answered from the store without a dialog";
}

TEST_F(MurmelProcessTest, EmptyAnswerIsSavedAndAnsweredAsAnEmptyLine)
{
    // Nothing is typed before Tab, so the field is empty when the box is ticked and Enter pressed.
    EXPECT_EQ(Answer({"Password:"}, "\t \n").out, "\n");
    const MurmelResult result = RunMurmel({"Password:"}, {{"attempt", "1"}});
    EXPECT_EQ(result.out, "\n");
    EXPECT_EQ(result.nExitCode, 0);
}

TEST_F(MurmelProcessTest, SavingAgainReplacesTheEntryInPlace)
{
    Save(kJoeAlpha, "one");
    Save("ann@beta's Password:", "two");
    Save(kJoeAlpha, "three");
    // The order is the point: joe's entry was saved again last but still stands first, so it was
    // overwritten where it was and not removed and appended.
    EXPECT_EQ(Listed(), (QByteArrayList{kJoeAlpha.toUtf8(), "ann@beta's Password:"}));
    EXPECT_EQ(RunMurmel({kJoeAlpha}, {{"attempt", "1"}}).out, "three\n");
    // Saving compares whole prompts: another host gets an entry of its own.
    Save("joe@beta's Password:", "four");
    EXPECT_EQ(Listed().size(), 3);
}

TEST_F(MurmelProcessTest, EchoModeNeitherUsesNorChangesTheStore)
{
    Save(kJoeAlpha, "pw");
    const QByteArray before = home.StoreValue();
    // With attempt=1 and a saved entry, the same prompt without the switch would print "pw"; the
    // typed "yes" shows that echo mode passed the store by.
    MurmelResult result = Answer({"-ECHO_ON", kJoeAlpha}, "yes\n", {{"attempt", "1"}});
    EXPECT_EQ(result.out, "yes\n");
    EXPECT_EQ(result.nExitCode, 0);
    result = Answer({"-ECHO_ON"}, "typed\x1b");
    EXPECT_EQ(result.out, "\n");
    EXPECT_EQ(home.StoreValue(), before);
}

TEST_F(MurmelProcessTest, PasswordIsOnlyOnStandardOutputAndTheFilesArePrivate)
{
    Save(kJoeAlpha, "Unique-Secret-4711");
    // Hidden and system entries are included so that a lock, temporary or dot file left anywhere
    // under the root is searched too.
    QDirIterator it(home.Root(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // The text has 18 characters, so its UTF-16 form takes 36 bytes. A search for the plain bytes
    // alone would miss a password written out straight from a QString. fromRawData copies nothing,
    // which is fine for a literal that lives as long as the program.
    const QByteArray utf16 =
        QByteArray::fromRawData(reinterpret_cast<const char *>(u"Unique-Secret-4711"), 36);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray content = file.readAll();
        EXPECT_FALSE(content.contains("Unique-Secret-4711")) << file.fileName().toStdString();
        EXPECT_FALSE(content.contains(utf16)) << file.fileName().toStdString();
    }
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(home.SettingsFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(QFile::encodeName(home.KeyFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MurmelProcessTest, DamagedStoreKeepsTheCompleteEntries)
{
    Save(kJoeAlpha, "one");
    Save("ann@beta's Password:", "two");
    const QByteArray value = home.StoreValue();
    // Cutting five bytes off the end hits only the entry saved last, ann's. Joe's entry comes
    // before the cut and must still be listed and answered.
    home.SetStoreValue(value.left(value.size() - 5));
    EXPECT_EQ(RunMurmel({kJoeAlpha}, {{"attempt", "1"}}).out, "one\n");
    EXPECT_EQ(Listed(), QByteArrayList{kJoeAlpha.toUtf8()});
    EXPECT_EQ(RunMurmel({"ann@beta's Password:"}, {{"attempt", "1"}}).out, kFatalLine);
}

TEST_F(MurmelProcessTest, EntryUnderAnotherKeyIsSkipped)
{
    Save(kJoeAlpha, "pw");
    QFile key(home.KeyFile());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Has the length of a real key, 32 bytes, so the run meets a well-formed key that does not
    // open the entry rather than a file of the wrong size.
    key.write(QByteArray(32, 'x'));
    key.close();
    // Enter alone leaves the box unticked, so this run adds no new entry and the listing below
    // sees only the old one.
    EXPECT_EQ(Answer({kJoeAlpha}, "typed\n", {{"attempt", "1"}}).out, "typed\n");
    EXPECT_TRUE(Listed().isEmpty()) << "an unreadable entry ends the listing";
}

TEST_F(MurmelProcessTest, ConcurrentSavesKeepEveryEntry)
{
    constexpr int kRuns = 6;
    // The children are all started before the first wait, so their saves overlap. The home is
    // fresh, so they also compete to create the key. Each QProcess sits behind a pointer because
    // it can be neither copied nor moved into the vector.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kRuns; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(home.Environment(
            {{"QT_QPA_PLATFORM", "offscreen"}, {"MURMEL_TEST_KEYS", QString("pw%1\t \n").arg(i)}}));
        process->start(VELMORA_BIN_DIR "/murmel", {QString("user%1@host's Password:").arg(i)});
        runs.push_back(std::move(process));
    }
    for (auto &process : runs) {
        ASSERT_TRUE(process->waitForFinished(30000));
        EXPECT_EQ(process->exitCode(), 0);
    }
    // A save that read the store before another one wrote it would lose an entry here. Asking for
    // each password afterwards also shows that each entry opens with the one key that remained.
    EXPECT_EQ(Listed().size(), kRuns);
    for (int i = 0; i < kRuns; ++i)
        EXPECT_EQ(RunMurmel({QString("user%1@host's Password:").arg(i)}, {{"attempt", "1"}}).out,
                  QString("pw%1\n").arg(i).toUtf8());
}

struct AttemptCase
{
    const char *name;
    const char *value; // null: unset
    bool bFromStore;
};

class AttemptTest : public MurmelRunFixture, public testing::TestWithParam<AttemptCase>
{
};

TEST_P(AttemptTest, OnlyTheFirstAttemptUsesTheStore)
{
    Save(kJoeAlpha, "saved");
    const AttemptCase &c = GetParam();
    // A null value becomes a null QString, which Environment takes as removing the variable. The
    // keys matter only if a dialog opens; when the store answers they go unused.
    const MurmelResult result =
        Answer({kJoeAlpha}, "typed\n", {{"attempt", c.value ? QString(c.value) : QString()}});
    EXPECT_EQ(result.out, c.bFromStore ? "saved\n" : "typed\n");
    EXPECT_EQ(result.nExitCode, 0);
}

// The value is read as a leading number: " +1" and "1st" both give 1, while "x" gives none.
// 4294967297 is 2^32 + 1, which would become 1 if it were cut to 32 bits, so this case guards
// against such a wrap.
INSTANTIATE_TEST_SUITE_P(
    Murmel, AttemptTest,
    testing::Values(AttemptCase{"Unset", nullptr, false}, AttemptCase{"Zero", "0", false},
                    AttemptCase{"Two", "2", false}, AttemptCase{"Letter", "x", false},
                    AttemptCase{"TooLarge", "4294967297", false}, AttemptCase{"One", "1", true},
                    AttemptCase{"LeadingBlankAndPlus", " +1", true},
                    AttemptCase{"TrailingText", "1st", true}),
    [](const testing::TestParamInfo<AttemptCase> &info) { return info.param.name; });

struct SavePasswdCase
{
    const char *name;
    const char *value;
    bool bSaved;
};

class SavePasswdTest : public MurmelRunFixture, public testing::TestWithParam<SavePasswdCase>
{
};

TEST_P(SavePasswdTest, NonZeroTicksSavePasswordBeforeTheDialogShows)
{
    // Enter only: the check box keeps the state save_passwd gave it.
    const MurmelResult result = Answer({"Password:"}, "pw\n", {{"save_passwd", GetParam().value}});
    EXPECT_EQ(result.out, "pw\n");
    EXPECT_EQ(Listed().size(), GetParam().bSaved ? 1 : 0);
}

// Negative numbers count as non-zero, so "-3" ticks the box, while "yes" has no leading number and
// leaves it unticked.
INSTANTIATE_TEST_SUITE_P(
    Murmel, SavePasswdTest,
    testing::Values(SavePasswdCase{"One", "1", true}, SavePasswdCase{"Negative", "-3", true},
                    SavePasswdCase{"Zero", "0", false}, SavePasswdCase{"NotANumber", "yes", false}),
    [](const testing::TestParamInfo<SavePasswdCase> &info) { return info.param.name; });

struct PromptCase
{
    const char *name;
    QStringList args;
    const char *prompt;
};

class PromptRulesTest : public MurmelRunFixture, public testing::TestWithParam<PromptCase>
{
};

// Saves through the dialog and lists the store, so what is compared is the prompt as murmel built
// it from the arguments. Being saved at all also shows that the run was not in echo mode, which
// leaves the store alone.
TEST_P(PromptRulesTest, SavedUnderTheJoinedPrompt)
{
    EXPECT_EQ(Answer(GetParam().args, "pw\t \n").out, "pw\n");
    EXPECT_EQ(Listed(), QByteArrayList{GetParam().prompt});
}

// A first argument that looks like a switch is dropped even when unknown: "-echo_on" vanishes but
// does not turn echo mode on. The rest is joined with single blanks and trimmed at the end only,
// so "Enter", "passphrase:", "" and "  " first give four trailing blanks, which then go.
INSTANTIATE_TEST_SUITE_P(
    Murmel, PromptRulesTest,
    testing::Values(
        PromptCase{"SwitchCaseMatters", {"-echo_on", "Password:"}, "Password:"},
        PromptCase{"OnlyFirstArgumentIsASwitch", {"Password:", "-ECHO_ON"}, "Password: -ECHO_ON"},
        PromptCase{
            "TrailingBlanksRemoved", {"Enter", "passphrase:", "", "  "}, "Enter passphrase:"},
        PromptCase{"UnknownSlashSwitchDropped", {"/other", "a", "b"}, "a b"},
        PromptCase{"QuotedPromptKeepsInnerBlanks", {"x  y  "}, "x  y"},
        // Qt never sees the prompt's words: it would fail on an unknown platform.
        PromptCase{"QtOptionsInThePromptAreText",
                   {"Password:", "-platform", "none"},
                   "Password: -platform none"}),
    [](const testing::TestParamInfo<PromptCase> &info) { return info.param.name; });

} // namespace

struct NoStoreCase
{
    const char *name;
    const char *value; // MURMEL_NO_STORE
    bool bStoreUsed;
};

class NoStoreTest : public MurmelRunFixture, public testing::TestWithParam<NoStoreCase>
{
};

// The asker marks a question that is not a password (a one-time code, a new
// password): its first try is not answered from the store, and what is typed is
// not saved, whether "Save Password" was ticked or started ticked.
TEST_P(NoStoreTest, MarkedQuestionNeitherUsesNorChangesTheStore)
{
    Save(kJoeAlpha, "saved");
    const QByteArray before = home.StoreValue();
    const NoStoreCase &c = GetParam();
    // Enter alone saves nothing, so whichever way this run is answered the store still holds one
    // entry afterwards.
    MurmelResult result =
        Answer({kJoeAlpha}, "typed\n", {{"attempt", "1"}, {"MURMEL_NO_STORE", c.value}});
    EXPECT_EQ(result.out, c.bStoreUsed ? "saved\n" : "typed\n");
    EXPECT_EQ(result.nExitCode, 0);

    // Tab and space tick "Save Password" when it is offered.
    result =
        Answer({"(joe@alpha) Verification code:"}, "123456\t \n", {{"MURMEL_NO_STORE", c.value}});
    EXPECT_EQ(result.out, "123456\n");
    // Here save_passwd starts the box ticked and Enter alone keeps it so, the other way in which
    // an answer could get saved.
    result = Answer({"(joe@alpha) New password:"}, "n3w\n",
                    {{"MURMEL_NO_STORE", c.value}, {"save_passwd", "1"}});
    EXPECT_EQ(result.out, "n3w\n");
    if (c.bStoreUsed) {
        // The first entry plus the two questions just answered; their prompts differ, so neither
        // replaces another.
        EXPECT_EQ(Listed().size(), 3);
    } else {
        EXPECT_EQ(Listed(), QByteArrayList{kJoeAlpha.toUtf8()});
        // Compares the stored value itself, which would also reveal an entry rewritten under the
        // same prompt.
        EXPECT_EQ(home.StoreValue(), before);
    }
}

// Unlike save_passwd, where "yes" counts as zero, a MURMEL_NO_STORE that is not a number still
// marks the question; only an unset variable or "0" leaves the store in use.
INSTANTIATE_TEST_SUITE_P(
    Murmel, NoStoreTest,
    testing::Values(NoStoreCase{"Unset", nullptr, true}, NoStoreCase{"Zero", "0", true},
                    NoStoreCase{"One", "1", false}, NoStoreCase{"NotANumber", "yes", false}),
    [](const testing::TestParamInfo<NoStoreCase> &info) { return info.param.name; });
