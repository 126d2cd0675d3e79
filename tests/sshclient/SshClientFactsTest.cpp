/*
 * Checks how the text printed by ssh -V and ssh -G is turned into facts about the client and the
 * account. A version row goes through ParseSshVersion and then NamesAccountInServerQuestions, so
 * it tests the parse and the decision based on it together. The account tests hand literal text to
 * ParseSshGAccount and look at the optional it returns. No ssh is started here.
 */
#include "sshclient/SshClientFacts.h"

#include <gtest/gtest.h>

namespace {

// What ssh -V prints, and whether that client names the account before a
// server's questions (OpenSSH 8.5 and later).
struct CVersionCase
{
    // Becomes the last part of the test's name, so it must be unique among the rows and made of
    // letters and digits.
    const char *pszName;
    const char *pszOutput;
    bool bKnown;
    bool bNamesAccount;
};

class SshVersionTest : public testing::TestWithParam<CVersionCase>
{
};

TEST_P(SshVersionTest, TellsWhetherServerQuestionsNameTheAccount)
{
    const COpenSshVersion version = ParseSshVersion(GetParam().pszOutput);
    EXPECT_EQ(version.bKnown, GetParam().bKnown);
    EXPECT_EQ(NamesAccountInServerQuestions(version), GetParam().bNamesAccount);
}

// The 8.4 and 8.5 rows sit on either side of the limit. 10.0 has a minor number below 5, so a
// comparison that looked at the minor alone would get it wrong. Output that can't be parsed must
// answer false to both questions.
INSTANTIATE_TEST_SUITE_P(
    Rows, SshVersionTest,
    testing::Values(
        CVersionCase{"Debian12", "OpenSSH_9.2p1 Debian-2+deb12u3, OpenSSL 3.0.11 19 Sep 2023\n",
                     true, true},
        CVersionCase{"FirstThatNames", "OpenSSH_8.5p1, OpenSSL 1.1.1k\n", true, true},
        CVersionCase{"LastThatDoesNot", "OpenSSH_8.4p1 Debian-5+deb11u1, OpenSSL 1.1.1w\n", true,
                     false},
        CVersionCase{"MuchOlder", "OpenSSH_7.4p1, OpenSSL 1.0.2k-fips\n", true, false},
        CVersionCase{"NewMajor", "OpenSSH_10.0p2 Ubuntu, OpenSSL 3.4.1\n", true, true},
        CVersionCase{"AfterAWrappersLine", "wrapper: starting\nOpenSSH_9.6p1\n", true, true},
        CVersionCase{"NotOpenSsh", "Dropbear v2022.83\n", false, false},
        CVersionCase{"NoMinor", "OpenSSH_9p1\n", false, false},
        CVersionCase{"Nothing", "", false, false}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST(SshGAccountTest, TakesTheFirstUserHostNameAndAlias)
{
    // There are two user lines; the result must be "joe", so a later line may not replace the
    // first.
    const std::optional<CResolvedAccount> account =
        ParseSshGAccount("host bank\nuser joe\nhostname bank.example.org\nport 2222\n"
                         "hostkeyalias [bank]:2222\nuser other\n");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->strUser, "joe");
    EXPECT_EQ(account->strHostName, "bank.example.org");
    EXPECT_EQ(account->strHostKeyAlias, "[bank]:2222");
}

TEST(SshGAccountTest, WithoutUserOrHostNameThereIsNoAccount)
{
    EXPECT_FALSE(ParseSshGAccount("hostname bank\n"));
    // One of the two required lines is not enough, whichever it is.
    EXPECT_FALSE(ParseSshGAccount("user joe\r\n"));
    EXPECT_FALSE(ParseSshGAccount("Bad configuration option: x\n"));
    // The carriage returns must not end up in the values: the host name is "h", not "h\r". A
    // missing hostkeyalias leaves an empty string and does not cost the account.
    const std::optional<CResolvedAccount> account = ParseSshGAccount("user joe\r\nhostname h\r\n");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->strHostName, "h");
    EXPECT_TRUE(account->strHostKeyAlias.empty());
}

} // namespace
