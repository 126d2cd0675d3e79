/*
 * Checks how ssh's command line is read and rebuilt. ParseSshArgs finds the configuration file and
 * the -o values, and BuildSshArgv turns its result into a new command line with another file in
 * place of the one found. Each table row runs both in that order on the same arguments. A separate
 * test covers OptionSets, which tells whether an -o value sets a given keyword.
 */
#include "sshclient/SshArgs.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

struct CArgsCase
{
    const char *pszName;
    Args aArgs;
    // Empty when the arguments name no file; "/copy" then appears nowhere in the new command line.
    std::string strConfig; // the -F value found
    Args aOptions;         // the -o values found
    Args aArgvWithCopy;    // BuildSshArgv with "/copy" and extra "-oX=1"
};

// The row's name stands for it in test names and messages.
void PrintTo(const CArgsCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SshArgsTest : public testing::TestWithParam<CArgsCase>
{
};

TEST_P(SshArgsTest, FindsTheConfigurationAndOptionsAndReplacesTheFile)
{
    const CArgsCase &c = GetParam();
    const CSshArgs args = ParseSshArgs(c.aArgs);
    EXPECT_EQ(args.strConfigPath, c.strConfig);
    EXPECT_EQ(args.aOptions, c.aOptions);
    // The extra option goes right behind the program, ahead of the caller's own. ssh keeps the
    // first value it gets for most options, so the place matters.
    EXPECT_EQ(BuildSshArgv("/usr/bin/ssh", args, "/copy", {"-oX=1"}), c.aArgvWithCopy);
}

// In "-vF/c" the flag v takes no value, so F follows in the same word and only "/c" is replaced.
// Options are still read after the host but not after the command: "-oA=1" counts, "-oNotAnOption"
// behind "cmd" does not. With "-F/a -F/b" only the last is replaced, and in "-l -F" the second
// word is the value of -l.
INSTANTIATE_TEST_SUITE_P(
    Rows, SshArgsTest,
    testing::Values(
        CArgsCase{"VelmorasCommandLine",
                  {"-F/tmp/cfgAb12Cd.tmp", "-oProtocol=2", "-s", "SSH_h1", "sftp"},
                  "/tmp/cfgAb12Cd.tmp",
                  {"Protocol=2"},
                  {"/usr/bin/ssh", "-oX=1", "-F/copy", "-oProtocol=2", "-s", "SSH_h1", "sftp"}},
        CArgsCase{"SeparateValues",
                  {"-F", "/c", "-o", "ServerAliveInterval 5", "h"},
                  "/c",
                  {"ServerAliveInterval 5"},
                  {"/usr/bin/ssh", "-oX=1", "-F", "/copy", "-o", "ServerAliveInterval 5", "h"}},
        CArgsCase{"FlagsBeforeAValueAndOptionsAfterTheHost",
                  {"-vF/c", "h", "-oA=1", "cmd", "-oNotAnOption"},
                  "/c",
                  {"A=1"},
                  {"/usr/bin/ssh", "-oX=1", "-vF/copy", "h", "-oA=1", "cmd", "-oNotAnOption"}},
        CArgsCase{"LastConfigurationCounts",
                  {"-F/a", "-F/b", "h"},
                  "/b",
                  {},
                  {"/usr/bin/ssh", "-oX=1", "-F/a", "-F/copy", "h"}},
        CArgsCase{"ValuesThatLookLikeOptions",
                  {"-l", "-F", "h", "-s"},
                  "",
                  {},
                  {"/usr/bin/ssh", "-oX=1", "-l", "-F", "h", "-s"}},
        CArgsCase{"NoConfiguration", {"h"}, "", {}, {"/usr/bin/ssh", "-oX=1", "h"}},
        CArgsCase{"DoubleDashEndsTheOptions",
                  {"--", "-F/x"},
                  "",
                  {},
                  {"/usr/bin/ssh", "-oX=1", "--", "-F/x"}}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST(SshOptionTest, KeywordsAreComparedWithoutCase)
{
    EXPECT_TRUE(OptionSets("ServerAliveInterval=5", "ServerAliveInterval"));
    EXPECT_TRUE(OptionSets("serveraliveinterval 5", "ServerAliveInterval"));
    // Blanks before the keyword are skipped, and a tab separates as well as a space or "=".
    EXPECT_TRUE(OptionSets("  SERVERALIVEINTERVAL\t5", "ServerAliveInterval"));
    // The whole keyword must match, not just its beginning.
    EXPECT_FALSE(OptionSets("ServerAliveIntervalX=5", "ServerAliveInterval"));
    EXPECT_FALSE(OptionSets("ServerAliveCountMax=5", "ServerAliveInterval"));
}

} // namespace
