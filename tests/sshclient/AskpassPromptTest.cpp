#include "sshclient/AskpassPrompt.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

const char kEntryPrompt[] = "vtest@127.0.0.1's Password:";

// OpenSSH 9.2's host-key question, as ssh hands it to its askpass program.
const char kHostKeyQuestion[] =
    "The authenticity of host '[127.0.0.1]:22222 ([127.0.0.1]:22222)' can't be established.\n"
    "ED25519 key fingerprint is SHA256:kzDZrjGP9pb315I3seHXLHdvJA88URuTrnqcVBi0ZF8.\n"
    "This key is not known by any other names.\n"
    "Are you sure you want to continue connecting (yes/no/[fingerprint])? ";

struct CPromptCase
{
    const char *pszName;
    std::string strPrompt;
    std::string strHint; // SSH_ASKPASS_PROMPT
    EPromptKind kind;
    Args aArgs; // the helper's arguments with kEntryPrompt as SSH_PROMPTASKPASS
};

// The row's name stands for it in test names and messages.
void PrintTo(const CPromptCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class AskpassPromptTest : public testing::TestWithParam<CPromptCase>
{
};

TEST_P(AskpassPromptTest, ClassifiesAndWordsTheQuestionForTheHelper)
{
    const CPromptCase &c = GetParam();
    const CHelperCall call = BuildHelperCall(c.strPrompt, c.strHint, kEntryPrompt);
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.aArgs, c.aArgs);
    EXPECT_EQ(call.strPrompt, call.aArgs.back());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AskpassPromptTest,
    testing::Values(
        CPromptCase{"PasswordMethod",
                    "vtest@127.0.0.1's password: ",
                    "",
                    EPromptKind::Password,
                    {kEntryPrompt}},
        CPromptCase{"ChainedServerSeenAsLocalhost",
                    "vtest@localhost's password: ",
                    "",
                    EPromptKind::Password,
                    {kEntryPrompt}},
        CPromptCase{"UserNameWithAnAt",
                    "a@corp@host's password: ",
                    "",
                    EPromptKind::Password,
                    {kEntryPrompt}},
        CPromptCase{"KeyboardInteractivePassword",
                    "(vtest@127.0.0.1) Password: ",
                    "",
                    EPromptKind::Password,
                    {kEntryPrompt}},
        CPromptCase{"KeyboardInteractiveOtherQuestion",
                    "(vtest@127.0.0.1) Verification code: ",
                    "",
                    EPromptKind::Other,
                    {"(vtest@127.0.0.1) Verification code: "}},
        CPromptCase{"KeyPassphrase",
                    "Enter passphrase for key '/home/u/.ssh/id_ed25519': ",
                    "",
                    EPromptKind::Other,
                    {"Enter passphrase for key '/home/u/.ssh/id_ed25519': "}},
        CPromptCase{"HostKeyQuestion",
                    kHostKeyQuestion,
                    "",
                    EPromptKind::YesNo,
                    {"-ECHO_ON", kHostKeyQuestion}},
        CPromptCase{"HostKeyQuestionAgain",
                    "Please type 'yes', 'no' or the fingerprint: ",
                    "",
                    EPromptKind::YesNo,
                    {"-ECHO_ON", "Please type 'yes', 'no' or the fingerprint: "}},
        CPromptCase{"OlderYesNoQuestion",
                    "Are you sure you want to continue connecting (yes/no)? ",
                    "",
                    EPromptKind::YesNo,
                    {"-ECHO_ON", "Are you sure you want to continue connecting (yes/no)? "}},
        CPromptCase{"ConfirmHintIsPassedOn",
                    "Allow use of key id_ed25519?",
                    "confirm",
                    EPromptKind::Other,
                    {"Allow use of key id_ed25519?"}},
        CPromptCase{"PasswordWordsWithAHintAreNotReplaced",
                    "vtest@h's password: ",
                    "none",
                    EPromptKind::Other,
                    {"vtest@h's password: "}},
        CPromptCase{"PasswordPromptOnTwoLinesIsNotOne",
                    "banner\nvtest@h's password: ",
                    "",
                    EPromptKind::Other,
                    {"banner\nvtest@h's password: "}},
        CPromptCase{
            "ServerWordsLikeASwitchStayAPrompt", "-EDIT", "", EPromptKind::Other, {"-", "-EDIT"}},
        CPromptCase{
            "ServerWordsLikeASlashSwitch", "/ECHO_ON", "", EPromptKind::Other, {"-", "/ECHO_ON"}},
        CPromptCase{"NoPrompt", "", "", EPromptKind::Other, {""}}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST(AskpassPromptReplacementTest, WithoutAnEntryPromptSshsOwnWordsStay)
{
    const CHelperCall call = BuildHelperCall("u@h's password: ", "", "");
    EXPECT_EQ(call.kind, EPromptKind::Password);
    EXPECT_EQ(call.aArgs, Args{"u@h's password: "});
}

} // namespace
