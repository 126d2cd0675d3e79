/*
 * Checks the numbering of ssh's questions within one connection, where 1 marks a first try, higher
 * numbers mark repeats and 0 marks a question that is not counted. BuildHelperCall turns a
 * question into a call, and CTryCounter::Attempt gives its number, either from a counts file or
 * from a map held by the caller. The table runs both ways side by side. The later tests take the
 * layers beneath one at a time: Next on a single series, the Format and Parse pair, and a file
 * that can't be used.
 */
#include "sshclient/TryCounter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Differs from both password questions in the rows, "u@h's password: " and "(u@h) Password: ", in
// case, blanks or form, yet both are expected to be counted.
const char kCountedPrompt[] = "u@h's Password:";
const char kKeyA[] = "Enter passphrase for key '/a': ";
const char kKeyB[] = "Enter passphrase for key '/b': ";
const char kHostKey[] = "Are you sure you want to continue connecting (yes/no/[fingerprint])? ";

struct CConnectionCase
{
    const char *pszName;
    std::vector<std::string> aQuestions; // what ssh asks, in order, in one connection
    // Has to be as long as aQuestions, because the whole vectors are compared.
    std::vector<int> aAttempts;          // the "attempt" the helper gets for each
};

// The row's name stands for it in test names and messages.
void PrintTo(const CConnectionCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class TryCounterConnectionTest : public testing::TestWithParam<CConnectionCase>
{
};

// The count in the file and the count in memory (which the fuzz target drives)
// agree question by question.
TEST_P(TryCounterConnectionTest, OnlyTheFirstPasswordQuestionOfAConnectionIsAFirstTry)
{
    QTemporaryDir dir;
    // The folder is new for each test, so the file does not exist before the first question and
    // the counting starts from nothing.
    const CTryCounter counter(dir.filePath("tries").toStdString());
    // Lives outside the loop because it carries the counts from one question to the next, as the
    // file does for the other counter.
    std::map<std::string, int> aCounts;
    std::vector<int> aFromFile;
    std::vector<int> aInMemory;
    for (const std::string &strQuestion : GetParam().aQuestions) {
        const CHelperCall call = BuildHelperCall(strQuestion, "", kCountedPrompt);
        // An unusable file gives no value; -1 is a number no row expects, so that failure can't
        // pass for the 0 of an uncounted question.
        aFromFile.push_back(counter.Attempt(call).value_or(-1));
        aInMemory.push_back(CTryCounter::Attempt(aCounts, call));
    }
    EXPECT_EQ(aFromFile, GetParam().aAttempts);
    EXPECT_EQ(aInMemory, GetParam().aAttempts);
}

// Passwords share one count, while passphrases count per key until a password has been asked. In
// PassphraseAfterThePasswordIsNoFirstTry the password gets 1, and then kKeyA gets 2 on its first
// appearance, 2 again on its second, and kKeyB gets 2 although it is new. In
// PassphraseUsesUpNoPasswordTry the passphrase comes first, so it gets 1 and the password after it
// still gets 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, TryCounterConnectionTest,
    testing::Values(
        CConnectionCase{"PasswordRetries",
                        {"u@h's password: ", "u@h's password: ", "u@h's password: "},
                        {1, 2, 3}},
        CConnectionCase{"CodeAfterThePasswordThenThePasswordAgain",
                        {"(u@h) Password: ", "(u@h) Verification code: ", "(u@h) Password: "},
                        {1, 0, 2}},
        CConnectionCase{
            "CodeBeforeThePassword", {"(u@h) Verification code: ", "(u@h) Password: "}, {0, 1}},
        CConnectionCase{"PasswordMethodThenKeyboardInteractiveShareTheCount",
                        {"u@h's password: ", "(u@h) Password: "},
                        {1, 2}},
        CConnectionCase{"PasswordChange",
                        {"u@h's password: ", "Enter u@h's old password: ",
                         "Enter u@h's new password: ", "Retype u@h's new password: "},
                        {1, 0, 0, 0}},
        CConnectionCase{"PassphraseUsesUpNoPasswordTry",
                        {kKeyA, "u@h's password: ", kKeyA, "u@h's password: "},
                        {1, 1, 2, 2}},
        CConnectionCase{"EachKeyCountsApart", {kKeyA, kKeyB, kKeyB}, {1, 1, 2}},
        CConnectionCase{"PassphraseAfterThePasswordIsNoFirstTry",
                        {"u@h's password: ", kKeyA, kKeyA, kKeyB},
                        {1, 2, 2, 2}},
        CConnectionCase{"HostKeyQuestionUsesUpNoPasswordTry",
                        {kHostKey, "u@h's password: ", kHostKey},
                        {0, 1, 0}},
        CConnectionCase{"ServerWordsAreNeverAFirstTry",
                        {"(u@h) Token: ", "(u@h) OTP: ", "-EDIT", ""},
                        {0, 0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.pszName); });

// The two series are interleaved, so a single shared number would show up as 2 at the second call.
TEST(TryCounterTest, CountsEachSeriesOnItsOwn)
{
    QTemporaryDir dir;
    const CTryCounter counter(dir.filePath("tries").toStdString());
    EXPECT_EQ(counter.Next("key a"), 1);
    EXPECT_EQ(counter.Next("password"), 1);
    EXPECT_EQ(counter.Next("password"), 2);
    EXPECT_EQ(counter.Next("key a"), 2);
}

TEST(TryCounterTest, KeepsPromptsWithLineEndsAndBackslashesApart)
{
    QTemporaryDir dir;
    const CTryCounter counter(dir.filePath("tries").toStdString());
    // strA holds a real line end and later a backslash followed by n; strB has backslash and n in
    // both places. Were line ends written as \n without also escaping backslashes, both prompts
    // would become the same line in the file and share a count.
    const std::string strA = "line one\nline two\\n (yes/no)? ";
    const std::string strB = "line one\\nline two\\n (yes/no)? ";
    EXPECT_EQ(counter.Next(strA), 1);
    EXPECT_EQ(counter.Next(strB), 1);
    EXPECT_EQ(counter.Next(strA), 2);
    // The round trip has to give back the exact prompts, since they are the keys of the map.
    EXPECT_EQ(CTryCounter::Parse(CTryCounter::Format({{strA, 4}, {strB, 1}})),
              (std::map<std::string, int>{{strA, 4}, {strB, 1}}));
}

TEST(TryCounterTest, UnusableFileGivesNoCountSoThatNothingIsReplayed)
{
    QTemporaryDir dir;
    // The folder "missing" is never created, so the counts file can't be created either.
    const CTryCounter counter(dir.filePath("missing/tries").toStdString());
    // Next reports the failure as 0, which is not a first try; Attempt reports it as nullopt,
    // which keeps it apart from the plain 0 of an uncounted question.
    EXPECT_EQ(counter.Next("p"), 0);
    EXPECT_EQ(counter.Attempt(BuildHelperCall("u@h's password: ", "", kCountedPrompt)),
              std::nullopt);
    EXPECT_EQ(counter.Attempt(BuildHelperCall("(u@h) OTP: ", "", kCountedPrompt)), 0)
        << "a question that is not counted needs no file";
}

TEST(TryCounterTest, DamagedLinesAreSkipped)
{
    // A line is a count, a blank and the prompt. "x" is no number, -1 is negative and "noblank"
    // has no separator, so only "2 r" is left, and the bad lines before it do not stop the
    // reading.
    EXPECT_EQ(CTryCounter::Parse("x p\n-1 q\n2 r\nnoblank\n"),
              (std::map<std::string, int>{{"r", 2}}));
}

} // namespace
