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
    QByteArray version = "OpenSSH_9.2p1"; // what the stand-in ssh answers to -V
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

    // One connection of joe to bank: the adapter runs the stand-in ssh, which
    // asks the questions.
    void RunConnection(const std::vector<CQuestion> &aQuestions, int nExitCode = 0)
    {
        QByteArray questions;
        for (const CQuestion &q : aQuestions)
            questions += q.question + '\n';
        Write("questions", questions);
        Start({"-F" + Write("cfg", "Host bank\nUser joe\n"), "bank"});
        ASSERT_TRUE(adapter.waitForFinished(20000));
        m_err = adapter.readAllStandardError();
        EXPECT_EQ(adapter.exitCode(), nExitCode) << m_err.constData();
    }

    QByteArray m_err;
};

TEST_P(AskpassConnectionTest, OnlyTheFirstPasswordQuestionIsAnsweredFromTheStore)
{
    UseSsh(kAskingSsh, GetParam().version);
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
                         kCode}},
        // ssh's own questions for a jump host's account: asked in its words, in
        // a series of their own, answered from and saved under that account.
        CConnectionCase{"JumpHostFirstThenTheServer",
                        {{"jim@bastion's password: ",
                          "attempt=1 nostore=unset [jim@bastion's password: ]", "stored"},
                         kPassword,
                         {"jim@bastion's password: ",
                          "attempt=2 nostore=unset [jim@bastion's password: ]", "typed"},
                         kPasswordAgain}},
        CConnectionCase{"KeyboardInteractiveJumpHost",
                        {{"(jim@bastion) Password: ",
                          "attempt=1 nostore=unset [(jim@bastion) Password: ]", "stored"},
                         kPassword}},
        CConnectionCase{
            "AnotherUserAtTheSameHost",
            {{"Joe@bank's password: ", "attempt=1 nostore=unset [Joe@bank's password: ]", "stored"},
             kPassword}},
        CConnectionCase{"HostLettersAndPamWords",
                        {{"(joe@BANK) Password for joe@bank: ",
                          "attempt=1 nostore=unset [joe@bank's Password:]", "stored"},
                         {"Password for joe@bank: ",
                          "attempt=2 nostore=unset [joe@bank's Password:]", "typed"}}},
        CConnectionCase{"PamWordsNamingAnotherAccount",
                        {{"(joe@bank) Password for jim@bank: ",
                          "attempt=0 nostore=1 [(joe@bank) Password for jim@bank: ]", "typed"},
                         kPassword}},
        // Before OpenSSH 8.5 a server's words come without ssh's "(user@host) ":
        // only ssh's own password question for the connection may use the store.
        CConnectionCase{
            "OldClientOnlyItsOwnPasswordMethodQuestion",
            {{"joe@bank's password: ", "attempt=1 nostore=unset [joe@bank's Password:]", "stored"},
             {"(joe@bank) Password: ", "attempt=0 nostore=1 [(joe@bank) Password: ]", "typed"},
             {"Password for joe@bank: ", "attempt=0 nostore=1 [Password for joe@bank: ]", "typed"},
             {"Enter PIN for joe@bank: ", "attempt=0 nostore=1 [Enter PIN for joe@bank: ]",
              "typed"},
             {"jim@bastion's password: ", "attempt=0 nostore=1 [jim@bastion's password: ]",
              "typed"}},
            "OpenSSH_8.4p1"},
        CConnectionCase{
            "UnknownClientCountsAsOld",
            {{"(joe@bank) Password: ", "attempt=0 nostore=1 [(joe@bank) Password: ]", "typed"}},
            "SomeOtherSsh_1.0"}),
    [](const auto &info) { return std::string(info.param.pszName); });

// Every connection has a private folder and a count of its own.
TEST_F(AskpassConnectionTest, TheNextConnectionHasAFirstTryAgain)
{
    UseSsh(kAskingSsh);
    RunConnection({kPassword, kCode});
    RunConnection({kPassword});
    EXPECT_EQ(Read("helper-log"),
              kPassword.recorded + '\n' + kCode.recorded + '\n' + kPassword.recorded + '\n');
    EXPECT_EQ(Read("answers"), "stored\ntyped\nstored\n");
}

// The console tells once per connection that an old client limits the store.
TEST_F(AskpassConnectionTest, AnOldClientIsNamedOnTheConsole)
{
    UseSsh(kAskingSsh, "OpenSSH_8.4p1");
    RunConnection({kCode});
    EXPECT_EQ(m_err.count("older than 8.5"), 1) << m_err.constData();
    UseSsh(kAskingSsh);
    RunConnection({kCode});
    EXPECT_FALSE(m_err.contains("older than")) << m_err.constData();
}

// A cancelled question ends the login at once: ssh is given no answer at all
// (an empty one would be sent as a password), asks nothing more, and the
// console says why.
TEST_F(AskpassConnectionTest, ACancelledQuestionEndsTheLogin)
{
    UseSsh(kAskingSsh);
    env.insert("SSH_ASKPASS", Write("helper",
                                    "#!/bin/sh\necho \"[$*] cancel=$MURMEL_TELL_CANCEL\" >> "
                                    "\"$(dirname \"$0\")/helper-log\"\n"
                                    "[ -n \"$MURMEL_TELL_CANCEL\" ] && exit 2\necho typed\n",
                                    true));
    RunConnection({kPassword, kCode}, 255);
    EXPECT_EQ(Read("helper-log"), "[joe@bank's Password:] cancel=1\n");
    EXPECT_EQ(Read("answers"), QByteArray()) << "an answer reached ssh";
    EXPECT_EQ(m_err, "Login cancelled\n");
    EXPECT_EQ(LeftInTemp(), QStringList());
}

} // namespace
