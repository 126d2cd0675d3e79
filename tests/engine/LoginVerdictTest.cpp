/*
 * Checks how the client's standard error is turned into two answers: whether the login was
 * refused, and how often the user was asked. A CLoginVerdict is fed text piece by piece and keeps
 * what it needs between calls, so a phrase cut between two reads is still found. LoginProven stops
 * later text from counting as a refusal but leaves the counting of questions running. Reset makes
 * the object ready for the next client.
 */
#include "engine/LoginVerdict.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// What the client wrote to standard error, in the pieces the reader got.
struct Output
{
    const char *pszName;
    QStringList aPieces;
    bool bRefused;
};

// gtest finds this through the type of its argument, so it must stay in the same namespace as
// Output.
void PrintTo(const Output &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// "Permission denied" alone does not decide it: the login rows have the list of methods in
// brackets after it, the sftp row does not. Failures to reach the host are not refusals either.
const Output kOutputs[] = {
    {"WrongPassword", {"vtest@127.0.0.1: Permission denied (publickey,password).\r\n"}, true},
    {"KeysExhausted",
     {"Received disconnect from 127.0.0.1 port 22:2: Too many authentication failures\n"},
     true},
    {"NoMethodLeft", {"No more authentication methods to try.\n"}, true},
    {"UnknownHostKey", {"Host key verification failed.\r\n"}, true},
    {"PhraseSplitBetweenReads", {"vtest@h: Permission den", "ied (password).\r\n"}, true},
    {"PhraseSplitIntoCharacters", {"H", "o", "s", "t", " key ver", "ification", " failed."}, true},
    {"ConnectionRefused",
     {"ssh: connect to host 127.0.0.1 port 2222: Connection refused\r\n"},
     false},
    {"NameNotResolved",
     {"ssh: Could not resolve hostname bank: Name or service not known\r\n"},
     false},
    {"LinkBroken", {"Timeout, server 127.0.0.1 not responding.\r\n"}, false},
    {"FileModesAreNoLogin", {"sftp: Permission denied\r\n"}, false},
};

class LoginVerdictTest : public testing::TestWithParam<Output>
{
};

TEST_P(LoginVerdictTest, TellsARefusedLoginFromABrokenLink)
{
    CLoginVerdict verdict;
    // A long run of other output first: the phrase must still be found after it.
    verdict.Feed(QString(100000, u'x'));
    for (const QString &strPiece : GetParam().aPieces)
        verdict.Feed(strPiece);
    EXPECT_EQ(verdict.IsRefused(), GetParam().bRefused);
}

INSTANTIATE_TEST_SUITE_P(Outputs, LoginVerdictTest, testing::ValuesIn(kOutputs),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct QuestionOutput
{
    const char *pszName;
    QStringList aPieces;
    int nQuestions;
};

void PrintTo(const QuestionOutput &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Must stay above kQuestionOutputs: globals in one file are built in order, and the rows below
// copy this string.
const QString kAsks = QStringLiteral("murmel: waiting for the user's answer\n");

const QuestionOutput kQuestionOutputs[] = {
    {"None", {"debug1: Authentications that can continue: password\n"}, 0},
    {"One", {kAsks}, 1},
    {"SplitBetweenReads", {"murmel: waiting for", " the user's answer\n"}, 1},
    // The carried tail of a read holds the line once more: it counts once.
    {"ShortReadsAfterIt", {kAsks, "x", "y", "z"}, 1},
    {"TwoDialogsInOneRead", {kAsks + "Permission denied, please try again.\r\n" + kAsks}, 2},
    {"TwoDialogsBackToBack", {kAsks, kAsks}, 2},
};

class LoginQuestionTest : public testing::TestWithParam<QuestionOutput>
{
};

// Occurrences are counted, not reads: one piece holding the line twice gives 2, and one line
// spread over two pieces gives 1.
TEST_P(LoginQuestionTest, CountsEachDialogOnce)
{
    CLoginVerdict verdict;
    for (const QString &strPiece : GetParam().aPieces)
        verdict.Feed(strPiece);
    EXPECT_EQ(verdict.Questions(), GetParam().nQuestions);
}

INSTANTIATE_TEST_SUITE_P(Outputs, LoginQuestionTest, testing::ValuesIn(kQuestionOutputs),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The helper's line and the client's answer travel apart: the line may come in
// after the login was proven, even split around that moment.
TEST(LoginVerdictLifeTest, DialogLineCountsAfterTheLoginWasProven)
{
    CLoginVerdict verdict;
    verdict.Feed(u"murmel: waiting for the ");
    // Falls in the middle of the line, so the count of 1 below shows that the first half is kept
    // across this call.
    verdict.LoginProven();
    verdict.Feed(u"user's answer\n");
    EXPECT_EQ(verdict.Questions(), 1);
    verdict.Feed(kAsks);
    EXPECT_EQ(verdict.Questions(), 2);
}

TEST(LoginVerdictLifeTest, ProvenLoginIgnoresLaterTextUntilTheNextLaunch)
{
    CLoginVerdict verdict;
    verdict.Feed(u"Permission denied (publickey).");
    EXPECT_TRUE(verdict.IsRefused());
    verdict.Reset();
    EXPECT_FALSE(verdict.IsRefused()) << "what an earlier client said is no news";

    EXPECT_FALSE(verdict.WasProven());
    verdict.LoginProven();
    EXPECT_TRUE(verdict.WasProven());
    // The same form of phrase gave a refusal above, before LoginProven was called.
    verdict.Feed(u"banner: Permission denied (nothing).\r\n");
    EXPECT_FALSE(verdict.IsRefused()) << "after the login, text of the server is no verdict";

    // Clears the proven state too; otherwise a refusal of the next client would go unheard.
    verdict.Reset();
    EXPECT_FALSE(verdict.WasProven());
    verdict.Feed(u"Host key verification failed.");
    EXPECT_TRUE(verdict.IsRefused());
}

} // namespace
