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
    // Only a password or a key's secret may touch the helper's store, and only
    // those are counted in a series of tries.
    const bool bStore = c.kind == EPromptKind::Password || c.kind == EPromptKind::Passphrase;
    EXPECT_EQ(call.bUseStore, bStore);
    EXPECT_EQ(call.strTrySeries.empty(), !bStore);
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
        CPromptCase{"KeyboardInteractiveOneTimePassword",
                    "(vtest@127.0.0.1) OTP: ",
                    "",
                    EPromptKind::Other,
                    {"(vtest@127.0.0.1) OTP: "}},
        CPromptCase{"KeyboardInteractiveNewPassword",
                    "(vtest@127.0.0.1) New password: ",
                    "",
                    EPromptKind::Other,
                    {"(vtest@127.0.0.1) New password: "}},
        CPromptCase{"KeyboardInteractiveCurrentPassword",
                    "(vtest@127.0.0.1) Current password: ",
                    "",
                    EPromptKind::Other,
                    {"(vtest@127.0.0.1) Current password: "}},
        CPromptCase{"PasswordMethodOldPassword",
                    "Enter vtest@h's old password: ",
                    "",
                    EPromptKind::Other,
                    {"Enter vtest@h's old password: "}},
        CPromptCase{"PasswordMethodNewPassword",
                    "Enter vtest@h's new password: ",
                    "",
                    EPromptKind::Other,
                    {"Enter vtest@h's new password: "}},
        CPromptCase{"PasswordMethodRetypedNewPassword",
                    "Retype vtest@h's new password: ",
                    "",
                    EPromptKind::Other,
                    {"Retype vtest@h's new password: "}},
        CPromptCase{"KeyPassphrase",
                    "Enter passphrase for key '/home/u/.ssh/id_ed25519': ",
                    "",
                    EPromptKind::Passphrase,
                    {"Enter passphrase for key '/home/u/.ssh/id_ed25519': "}},
        CPromptCase{"TokenPin",
                    "Enter PIN for 'SoftHSM': ",
                    "",
                    EPromptKind::Passphrase,
                    {"Enter PIN for 'SoftHSM': "}},
        CPromptCase{"SecurityKeyPin",
                    "Enter PIN for ED25519-SK key /home/u/.ssh/id_ed25519_sk: ",
                    "",
                    EPromptKind::Passphrase,
                    {"Enter PIN for ED25519-SK key /home/u/.ssh/id_ed25519_sk: "}},
        CPromptCase{"ServerWordsLikeAPassphraseQuestion",
                    "(vtest@127.0.0.1) Enter passphrase for key '/home/u/.ssh/id_ed25519': ",
                    "",
                    EPromptKind::Other,
                    {"(vtest@127.0.0.1) Enter passphrase for key '/home/u/.ssh/id_ed25519': "}},
        CPromptCase{"PassphraseQuestionAfterABanner",
                    "banner\nEnter passphrase for key '/k': ",
                    "",
                    EPromptKind::Other,
                    {"banner\nEnter passphrase for key '/k': "}},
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
