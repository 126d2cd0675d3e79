// One connection of velmora-ssh with several questions: a stand-in for ssh asks
// them one after another through SSH_ASKPASS, as ssh does (each question starts
// the adapter afresh as its askpass program), and a stand-in for the password
// helper records what it was given and answers the way Murmel decides: from its
// store only on a first try that is not marked MURMEL_NO_STORE.
#include "AdapterProcessFixture.h"

namespace {

// Asks every line of the file "questions" through SSH_ASKPASS and keeps the answers.
const QByteArray kAskingSsh = "d=$(dirname \"$0\")\n"
                              "while IFS= read -r q; do\n"
                              "  \"$SSH_ASKPASS\" \"$q\" >> \"$d/answers\"\n"
                              "done < \"$d/questions\"\n";

const QByteArray kRecordingHelper =
    "#!/bin/sh\n"
    "printf 'attempt=%s nostore=%s [%s]\\n' \"$attempt\" \"${MURMEL_NO_STORE-unset}\" \"$*\" "
    ">> \"$(dirname \"$0\")/helper-log\"\n"
    "if [ \"$attempt\" = 1 ] && [ -z \"$MURMEL_NO_STORE\" ]; then echo stored; else echo typed; "
    "fi\n";

const char kEntryPrompt[] = "joe@bank's Password:";

struct CQuestion
{
    QByteArray question; // ssh's words
    QByteArray recorded; // what the helper was given, as it records it
    QByteArray answer;   // "stored" or "typed"
};

struct CConnectionCase
{
    const char *pszName;
    std::vector<CQuestion> aQuestions;
};

// The row's name stands for it in test names and messages.
void PrintTo(const CConnectionCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class AskpassConnectionTest : public AdapterProcessTest,
                              public testing::WithParamInterface<CConnectionCase>
{
protected:
    void SetUp() override
    {
        AdapterProcessTest::SetUp();
        UseSsh(kAskingSsh);
        env.insert("SSH_ASKPASS", Write("helper", kRecordingHelper, true));
        env.insert("SSH_PROMPTASKPASS", kEntryPrompt);
        env.insert("attempt", "1"); // as Velmora starts every client
        env.remove("MURMEL_NO_STORE");
        env.remove("SSH_ASKPASS_PROMPT");
    }

    // One connection: the adapter runs the stand-in ssh, which asks the questions.
    void RunConnection(const std::vector<CQuestion> &aQuestions)
    {
        QByteArray questions;
        for (const CQuestion &q : aQuestions)
            questions += q.question + '\n';
        Write("questions", questions);
        Start({"-F" + Write("cfg", "Host h\nUser joe\n"), "h"});
        ASSERT_TRUE(adapter.waitForFinished(20000));
        EXPECT_EQ(adapter.exitCode(), 0) << adapter.readAllStandardError().constData();
    }
};

TEST_P(AskpassConnectionTest, OnlyTheFirstPasswordQuestionIsAnsweredFromTheStore)
{
    RunConnection(GetParam().aQuestions);
    QByteArray recorded;
    QByteArray answers;
    for (const CQuestion &q : GetParam().aQuestions) {
        recorded += q.recorded + '\n';
        answers += q.answer + '\n';
    }
    EXPECT_EQ(Read("helper-log"), recorded);
    EXPECT_EQ(Read("answers"), answers);
    EXPECT_EQ(LeftInTemp(), QStringList()) << "the count goes with the private folder";
}

const CQuestion kPassword{"(joe@bank) Password: ", "attempt=1 nostore=unset [joe@bank's Password:]",
                          "stored"};
const CQuestion kPasswordAgain{
    "(joe@bank) Password: ", "attempt=2 nostore=unset [joe@bank's Password:]", "typed"};
const CQuestion kCode{"(joe@bank) Verification code: ",
                      "attempt=0 nostore=1 [(joe@bank) Verification code: ]", "typed"};

INSTANTIATE_TEST_SUITE_P(
    Rows, AskpassConnectionTest,
    testing::Values(
        CConnectionCase{"CodeAfterThePasswordThenThePasswordAgain",
                        {kPassword, kCode, kPasswordAgain}},
        CConnectionCase{"CodeBeforeThePassword", {kCode, kPassword}},
        CConnectionCase{
            "PasswordMethodRetries",
            {{"joe@bank's password: ", "attempt=1 nostore=unset [joe@bank's Password:]", "stored"},
             {"joe@bank's password: ", "attempt=2 nostore=unset [joe@bank's Password:]", "typed"},
             {"joe@bank's password: ", "attempt=3 nostore=unset [joe@bank's Password:]", "typed"}}},
        CConnectionCase{
            "PasswordChangeIsNeverStored",
            {{"joe@bank's password: ", "attempt=1 nostore=unset [joe@bank's Password:]", "stored"},
             {"Enter joe@bank's old password: ",
              "attempt=0 nostore=1 [Enter joe@bank's old password: ]", "typed"},
             {"Enter joe@bank's new password: ",
              "attempt=0 nostore=1 [Enter joe@bank's new password: ]", "typed"},
             {"Retype joe@bank's new password: ",
              "attempt=0 nostore=1 [Retype joe@bank's new password: ]", "typed"}}},
        CConnectionCase{
            "OneTimeWordsAreNeverStored",
            {{"(joe@bank) OTP: ", "attempt=0 nostore=1 [(joe@bank) OTP: ]", "typed"},
             {"(joe@bank) Token: ", "attempt=0 nostore=1 [(joe@bank) Token: ]", "typed"},
             kPassword}},
        CConnectionCase{"PassphraseAndHostKeyQuestionUseUpNoPasswordTry",
                        {{"Are you sure you want to continue connecting (yes/no)? ",
                          "attempt=0 nostore=1 [-ECHO_ON Are you sure you want to continue "
                          "connecting (yes/no)? ]",
                          "typed"},
                         {"Enter passphrase for key '/k': ",
                          "attempt=1 nostore=unset [Enter passphrase for key '/k': ]", "stored"},
                         {"Enter passphrase for key '/k': ",
                          "attempt=2 nostore=unset [Enter passphrase for key '/k': ]", "typed"},
                         kPassword,
                         kCode}}),
    [](const auto &info) { return std::string(info.param.pszName); });

// Every connection has a private folder and a count of its own.
TEST_F(AskpassConnectionTest, TheNextConnectionHasAFirstTryAgain)
{
    RunConnection({kPassword, kCode});
    RunConnection({kPassword});
    EXPECT_EQ(Read("helper-log"),
              kPassword.recorded + '\n' + kCode.recorded + '\n' + kPassword.recorded + '\n');
    EXPECT_EQ(Read("answers"), "stored\ntyped\nstored\n");
}

} // namespace
