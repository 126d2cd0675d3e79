// velmora-ssh as ssh's askpass program, with a stand-in for the password helper
// that shows what it was given.
#include "AdapterProcessFixture.h"

namespace {

// ssh runs the adapter as its askpass program, once per question.
class AskpassRunTest : public AdapterProcessTest
{
protected:
    // The base SetUp runs first, so the entries below are laid over what it put into env.
    void SetUp() override
    {
        AdapterProcessTest::SetUp();
        // The script prints its whole call on one line: attempt, MURMEL_NO_STORE or "unset", "
        // exact" when MURMEL_EXACT_PROMPT has a value, then the arguments in brackets. Brackets
        // make blanks at the end of a question visible.
        env.insert("VELMORA_SSH_HELPER",
                   Write("helper",
                         "#!/bin/sh\nprintf 'attempt=%s nostore=%s%s' \"$attempt\" "
                         "\"${MURMEL_NO_STORE-unset}\" \"${MURMEL_EXACT_PROMPT:+ exact}\"\n"
                         "for a in \"$@\"; do printf ' [%s]' \"$a\"; done\necho\n",
                         true));
        env.insert("VELMORA_SSH_TRIES", dir.filePath("tries"));
        env.insert("SSH_PROMPTASKPASS", "vtest@127.0.0.1's Password:");
        env.insert("attempt", "1");
        // A value left here would take the place of "unset" in the expected lines.
        env.remove("MURMEL_NO_STORE");
    }

    // Starts a new adapter process per question, so a try count can live on only in the file
    // VELMORA_SSH_TRIES names. Each call overwrites m_err.
    QByteArray Ask(const QString &strPrompt)
    {
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(kAdapter, {strPrompt});
        EXPECT_TRUE(run.waitForFinished(10000));
        m_err = run.readAllStandardError();
        return run.readAllStandardOutput();
    }

    QByteArray m_err;
};

TEST_F(AskpassRunTest, CountsTriesAndWordsEachQuestionForTheHelper)
{
    EXPECT_EQ(Ask("Enter passphrase for key '/k': "),
              "attempt=1 nostore=unset exact [Enter passphrase for key '/k': ]\n");
    // The helper gets the text of SSH_PROMPTASKPASS in place of ssh's own password question.
    EXPECT_EQ(Ask("vtest@localhost's password: "),
              "attempt=1 nostore=unset [vtest@127.0.0.1's Password:]\n");
    EXPECT_EQ(Ask("vtest@localhost's password: "),
              "attempt=2 nostore=unset [vtest@127.0.0.1's Password:]\n");
    // Passphrases are counted apart from passwords but together for all keys: '/k' was the first,
    // so '/j' is the second.
    EXPECT_EQ(Ask("Enter passphrase for key '/j': "),
              "attempt=2 nostore=unset exact [Enter passphrase for key '/j': ]\n");
    EXPECT_EQ(Ask("Are you sure you want to continue connecting (yes/no/[fingerprint])? "),
              "attempt=0 nostore=1 [-ECHO_ON] [Are you sure you want to continue connecting "
              "(yes/no/[fingerprint])? ]\n");
    // A question that starts with a dash comes after a lone "-" argument.
    EXPECT_EQ(Ask("-EDIT"), "attempt=0 nostore=1 [-] [-EDIT]\n");
    EXPECT_EQ(m_err, QByteArray());
}

TEST_F(AskpassRunTest, ANoStoreValueOfTheCallerIsNeverTurnedOff)
{
    env.insert("MURMEL_NO_STORE", "0");
    EXPECT_EQ(Ask("(u@h) Verification code: "),
              "attempt=0 nostore=1 [(u@h) Verification code: ]\n");
    // A password question leaves the variable as it was, so here the caller's 1 shows instead of
    // "unset".
    env.insert("MURMEL_NO_STORE", "1");
    EXPECT_EQ(Ask("u@h's password: "), "attempt=1 nostore=1 [vtest@127.0.0.1's Password:]\n");
}

TEST_F(AskpassRunTest, WithoutACountTheHelperAsksInsteadOfAnsweringFromItsStore)
{
    // The folder "missing" is not created, so no count can be written; the helper is still asked,
    // with attempt=0.
    env.insert("VELMORA_SSH_TRIES", dir.filePath("missing/tries"));
    EXPECT_EQ(Ask("u@h's password: "), "attempt=0 nostore=unset [vtest@127.0.0.1's Password:]\n");
    EXPECT_TRUE(m_err.contains("cannot be counted"));
}

} // namespace
