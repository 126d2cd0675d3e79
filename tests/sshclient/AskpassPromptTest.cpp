/*
 * Checks how a question from ssh is sorted into a kind and turned into the password helper's
 * arguments, and when two host names count as the same. The first table calls BuildHelperCall
 * without a connection, so the words and the hint alone decide. The second adds a context with
 * joe's account and the client's age, which decides whether a password question is the
 * connection's own, another account's or just a server's text. The third compares host names, on
 * which the match of an account rests. Each table feeds one test body, so a new case is a new row.
 */
#include "sshclient/AskpassPrompt.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

// Differs from ssh's own words by the capital P and the missing space at the end, so a row shows
// whether the question was replaced by this text or passed on unchanged.
const char kEntryPrompt[] = "vtest@127.0.0.1's Password:";

// OpenSSH 9.2's host-key question, as ssh hands it to its askpass program.
const char kHostKeyQuestion[] =
    "The authenticity of host '[127.0.0.1]:22222 ([127.0.0.1]:22222)' can't be established.\n"
    "ED25519 key fingerprint is SHA256:kzDZrjGP9pb315I3seHXLHdvJA88URuTrnqcVBi0ZF8.\n"
    "This key is not known by any other names.\n"
    "Are you sure you want to continue connecting (yes/no/[fingerprint])? ";

struct CPromptCase
{
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits or underscores.
    const char *pszName;
    std::string strPrompt;
    // Empty where the words alone decide. With confirm or none the expected kind is Other, even
    // for words that would otherwise make a password question.
    std::string strHint; // SSH_ASKPASS_PROMPT
    EPromptKind kind;
    // The question is the last argument. A yes/no question has -ECHO_ON before it, so that the
    // typed answer can be seen; words that begin with - or / have a lone - before them, so that
    // the helper does not read -EDIT or /ECHO_ON as a switch.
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

// With no context given, a password question for any account is replaced by the entry prompt:
// a@corp@host and vtest@localhost both end up as kEntryPrompt.
TEST_P(AskpassPromptTest, ClassifiesAndWordsTheQuestionForTheHelper)
{
    const CPromptCase &c = GetParam();
    const CHelperCall call = BuildHelperCall(c.strPrompt, c.strHint, kEntryPrompt);
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.aArgs, c.aArgs);
    // back() needs at least one argument; even an empty question supplies one, the empty string.
    EXPECT_EQ(call.strPrompt, call.aArgs.back());
    // Only a password or a key's secret may touch the helper's store, and only
    // those are counted in a series of tries.
    const bool bStore = c.kind == EPromptKind::Password || c.kind == EPromptKind::Passphrase;
    // bStore comes from the row's expected kind, not from call.kind, so a wrong kind cannot hide a
    // wrong store flag.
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

// Which account a password question names, and what follows for it. The
// connection is joe's to bank (ssh -G: bank.example.org, a chained server's
// host-key alias [bank]:2222).
struct CAccountCase
{
    const char *pszName;
    std::string strPrompt;
    // True for a client that does not mark a server's words with the account in front. Only the
    // password method's question for the connection's own account then stays a Password; the other
    // rows with true expect Other and no store.
    bool bOldClient;
    EPromptKind kind;
    std::string strShown; // what the helper shows
    // The name under which tries are counted: kPasswordSeries for the connection's own account,
    // "password jim@bastion" for another one, "key " and the whole question for a PIN. Empty means
    // the answer is neither counted nor taken from the store.
    std::string strSeries;
};

// GoogleTest finds this overload by the row's type; without it a failing row would be printed as
// raw bytes.
void PrintTo(const CAccountCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class AskpassAccountTest : public testing::TestWithParam<CAccountCase>
{
};

// Both forms of jim's question, "jim@bastion's password: " and "(jim@bastion) Password: ", keep
// their own words but share one series, so a change of login method does not start the count
// again.
TEST_P(AskpassAccountTest, AnswersEachAccountUnderItsOwnName)
{
    const CAccountCase &c = GetParam();
    CAskpassContext context;
    context.own = CConnectionAccount("joe", {"bank", "bank.example.org", "[bank]:2222"});
    context.bOldClient = c.bOldClient;
    const CHelperCall call = BuildHelperCall(c.strPrompt, "", "joe@bank's Password:", context);
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.strPrompt, c.strShown);
    EXPECT_EQ(call.strTrySeries, c.strSeries);
    EXPECT_EQ(call.bUseStore, !c.strSeries.empty());
    // Set for a key's passphrase or PIN alone. A jump host's password question also keeps ssh's
    // words, yet the flag stays false for it.
    EXPECT_EQ(call.bExactPrompt, c.kind == EPromptKind::Passphrase);
}

// Must equal the entry prompt that the test body above passes in, since that text replaces a
// question for joe's own account.
const std::string kOwn = "joe@bank's Password:";

INSTANTIATE_TEST_SUITE_P(
    Rows, AskpassAccountTest,
    testing::Values(
        CAccountCase{"OwnPasswordMethod", "joe@bank's password: ", false, EPromptKind::Password,
                     kOwn, kPasswordSeries},
        CAccountCase{"ResolvedHostName", "joe@bank.example.org's password: ", false,
                     EPromptKind::Password, kOwn, kPasswordSeries},
        CAccountCase{"HostLettersWithoutCase", "(joe@BANK.Example.org) Password: ", false,
                     EPromptKind::Password, kOwn, kPasswordSeries},
        CAccountCase{"ChainedServerUnderItsHostKeyAlias", "joe@[bank]:2222's password: ", false,
                     EPromptKind::Password, kOwn, kPasswordSeries},
        CAccountCase{"JumpHost", "jim@bastion's password: ", false, EPromptKind::Password,
                     "jim@bastion's password: ", "password jim@bastion"},
        CAccountCase{"JumpHostKeyboardInteractive", "(jim@bastion) Password: ", false,
                     EPromptKind::Password, "(jim@bastion) Password: ", "password jim@bastion"},
        CAccountCase{"SameUserOtherHost", "joe@bastion's password: ", false, EPromptKind::Password,
                     "joe@bastion's password: ", "password joe@bastion"},
        CAccountCase{"UserLettersCount", "Joe@bank's password: ", false, EPromptKind::Password,
                     "Joe@bank's password: ", "password Joe@bank"},
        CAccountCase{"PamWords", "Password for joe@bank: ", false, EPromptKind::Password, kOwn,
                     kPasswordSeries},
        CAccountCase{"PamWordsBehindSshsAccount", "(joe@bank) Password for joe@bank.example.org: ",
                     false, EPromptKind::Password, kOwn, kPasswordSeries},
        CAccountCase{"PamWordsNamingAnotherAccount", "(joe@bank) Password for joe@other: ", false,
                     EPromptKind::Other, "(joe@bank) Password for joe@other: ", ""},
        CAccountCase{"ServerWordsNamingTheAccount", "(eve@evil) Enter the password for joe@bank: ",
                     false, EPromptKind::Other, "(eve@evil) Enter the password for joe@bank: ", ""},
        CAccountCase{"KeyPinNamingTheAccount", "Enter PIN for 'joe@bank': ", false,
                     EPromptKind::Passphrase,
                     "Enter PIN for 'joe@bank': ", "key Enter PIN for 'joe@bank': "},
        CAccountCase{"OldClientOwnPasswordMethod", "joe@bank's password: ", true,
                     EPromptKind::Password, kOwn, kPasswordSeries},
        CAccountCase{"OldClientKeyboardWords", "(joe@bank) Password: ", true, EPromptKind::Other,
                     "(joe@bank) Password: ", ""},
        CAccountCase{"OldClientPamWords", "Password for joe@bank: ", true, EPromptKind::Other,
                     "Password for joe@bank: ", ""},
        CAccountCase{"OldClientServerTextLikeAPin", "Enter PIN for joe@bank: ", true,
                     EPromptKind::Other, "Enter PIN for joe@bank: ", ""},
        CAccountCase{"OldClientJumpHost", "jim@bastion's password: ", true, EPromptKind::Other,
                     "jim@bastion's password: ", ""}),
    [](const auto &info) { return std::string(info.param.pszName); });

// Host names stand for one host in ssh's words when they are equal without
// letter case, or are the same IPv6 address however written.
struct CHostCase
{
    const char *pszName;
    const char *pszA;
    const char *pszB;
    bool bSame;
};

class SameHostNameTest : public testing::TestWithParam<CHostCase>
{
};

// Each pair is compared both ways round, since the result must not depend on which name comes
// first.
TEST_P(SameHostNameTest, ComparesAsSshNamesHosts)
{
    EXPECT_EQ(SameHostName(GetParam().pszA, GetParam().pszB), GetParam().bSame);
    EXPECT_EQ(SameHostName(GetParam().pszB, GetParam().pszA), GetParam().bSame);
}

// In the Ipv6Forms row the first :: stands for five zero groups, while the second address writes
// one of them out and leaves four to ::, so both are the same eight groups once the brackets are
// off. Names are not looked up: ::1 and localhost differ. A port belongs to the name, so
// [bank]:2222 and [bank]:2223 are two hosts.
INSTANTIATE_TEST_SUITE_P(
    Rows, SameHostNameTest,
    testing::Values(CHostCase{"Equal", "bank", "bank", true},
                    CHostCase{"LetterCase", "Bank.Example", "bank.example", true},
                    CHostCase{"LongerName", "bank", "bank.example", false},
                    CHostCase{"Ipv6Forms", "2001:db8::1", "[2001:DB8:0::1]", true},
                    CHostCase{"Ipv6Other", "2001:db8::1", "2001:db8::2", false},
                    CHostCase{"Ipv6AgainstName", "::1", "localhost", false},
                    CHostCase{"AliasWithPort", "[bank]:2222", "[BANK]:2222", true},
                    CHostCase{"AliasOtherPort", "[bank]:2222", "[bank]:2223", false}),
    [](const auto &info) { return std::string(info.param.pszName); });

// Replacing the question with an empty entry prompt would leave the user nothing to read. The kind
// is still Password, as it follows from ssh's words and not from the text shown.
TEST(AskpassPromptReplacementTest, WithoutAnEntryPromptSshsOwnWordsStay)
{
    const CHelperCall call = BuildHelperCall("u@h's password: ", "", "");
    EXPECT_EQ(call.kind, EPromptKind::Password);
    EXPECT_EQ(call.aArgs, Args{"u@h's password: "});
}

} // namespace
