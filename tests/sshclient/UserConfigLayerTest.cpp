/*
 * Checks the two steps that let a user's own ssh configuration apply beneath Velmora's.
 * FilterUserConfig copies a configuration without its forwards and points its Include lines at the
 * copies a resolver callback names. LayerUserConfig takes Velmora's text and an alias, gives the
 * section the plain host name, adds the pinned options and then includes the user's files. The
 * order in that text matters, because ssh keeps the first value it finds for most options.
 */
#include "sshclient/UserConfigLayer.h"
#include "sshclient/UserConfigFilter.h"

#include <gtest/gtest.h>

namespace {

struct CFilterCase
{
    const char *pszName;
    std::string strInput;
    std::string strOutput;
    // Compared in order, and empty where the input has no Include line.
    std::vector<std::string> aPatterns; // what the resolver was asked for
};

// GoogleTest finds this overload through the argument's namespace; without it a failing row would
// be printed as raw bytes.
void PrintTo(const CFilterCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class UserConfigFilterTest : public testing::TestWithParam<CFilterCase>
{
};

// The resolver turns "a*" into two copies, "none*" into none, anything else into one.
TEST_P(UserConfigFilterTest, LeavesOutForwardsAndResolvesIncludes)
{
    // Filled by the callback, which shows how the filter split and unquoted the Include arguments
    // before asking.
    std::vector<std::string> aAsked;
    const std::string strOut =
        FilterUserConfig(GetParam().strInput, [&](const std::string &strPattern) {
            aAsked.push_back(strPattern);
            // An empty list stands for a pattern that matches no file; the filter must then drop
            // the Include line altogether.
            if (strPattern.starts_with("none"))
                return std::vector<std::string>{};
            // The second path contains a blank, so the expected output has to put each path in
            // quotes to keep it one argument.
            if (strPattern.starts_with("a"))
                return std::vector<std::string>{"/copy/a1", "/copy/a 2"};
            return std::vector<std::string>{"/copy/" + strPattern};
        });
    EXPECT_EQ(strOut, GetParam().strOutput);
    EXPECT_EQ(aAsked, GetParam().aPatterns);
}

// The keyword is recognised in any case, after blanks or a tab, and with "=" as the separator, as
// in "remoteforward=2 b:2". In QuotedIncludeAndGlob the argument "a b" reaches the resolver as one
// pattern without its quotes, and one Include line names both copies. A Match line stays even when
// the forward beneath it goes.
INSTANTIATE_TEST_SUITE_P(
    Lines, UserConfigFilterTest,
    testing::Values(
        CFilterCase{"PlainLinesStay",
                    "Host bank\n  IdentityFile ~/k\n",
                    "Host bank\n  IdentityFile ~/k\n",
                    {}},
        CFilterCase{
            "ForwardsOfEveryKindGo",
            "Host *\n LocalForward 1 a:1\nremoteforward=2 b:2\n\tDynamicForward 3\nUser x\n",
            "Host *\nUser x\n",
            {}},
        CFilterCase{
            "ReportKeywordGoes", "TxLocalForwardPortOnPipeName /x\nPort 2\n", "Port 2\n", {}},
        CFilterCase{"IncludeNamesTheCopies",
                    "Include b c\n",
                    "Include \"/copy/b\" \"/copy/c\"\n",
                    {"b", "c"}},
        CFilterCase{"QuotedIncludeAndGlob",
                    "  include = \"a b\" \n",
                    "Include \"/copy/a1\" \"/copy/a 2\"\n",
                    {"a b"}},
        CFilterCase{
            "IncludeOfNothingLeavesNoLine", "Include none.d/*\nUser y\n", "User y\n", {"none.d/*"}},
        CFilterCase{
            "ForwardInMatchGoes", "Match host x\nLocalForward 5 y:5\n", "Match host x\n", {}}),
    [](const auto &info) { return std::string(info.param.pszName); });

struct CLayerCase
{
    const char *pszName;
    std::string strText;
    std::string strAlias;
    // When false, the layer's text must be empty and strHost, strText and the pins are not looked
    // at.
    bool bApplies;
    std::string strHost;
    // Whether "ProxyCommand none" is expected among the pins.
    bool bChainedPins;
    // A note is expected where the name itself stands in the way, not where there is simply no
    // section to rename.
    bool bNote;
};

void PrintTo(const CLayerCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class UserConfigLayerTest : public testing::TestWithParam<CLayerCase>
{
};

// Comes before the section in each row that uses it, so the section has to be found behind another
// Host block.
const std::string kHead = "Host *\nProtocol 2\n\n";

TEST_P(UserConfigLayerTest, RenamesTheSectionAndPinsWhatVelmoraNeeds)
{
    const CLayerCase &row = GetParam();
    // The two paths are only named in the resulting text; the test creates no such files.
    const CUserConfigLayer layer = LayerUserConfig(row.strText, row.strAlias, {"/u", "/s"});
    EXPECT_EQ(layer.bApplies, row.bApplies);
    // The note is printed on a mismatch, so an unexpected one can be read in the failure.
    EXPECT_EQ(!layer.strNote.empty(), row.bNote) << layer.strNote;
    if (!row.bApplies) {
        EXPECT_EQ(layer.strText, "");
        return;
    }
    EXPECT_EQ(layer.strHost, row.strHost);
    const std::string &strText = layer.strText;
    // The old alias must be gone from the Host line; the line end in the search ties it to the end
    // of a line.
    EXPECT_EQ(strText.find(row.strAlias + "\n"), std::string::npos) << strText;
    EXPECT_NE(strText.find("\nHost " + row.strHost + "\nHostName "), std::string::npos) << strText;
    // Every pin comes after Velmora's lines and before the user's files.
    const size_t nInclude = strText.find("Match all\nInclude \"/u\"\nInclude \"/s\"\n");
    // Must stop the test on failure: npos is the largest size_t, so each pin that was found would
    // count as "before" it. The other way round, a missing pin gives npos and fails the comparison
    // below.
    ASSERT_NE(nInclude, std::string::npos) << strText;
    for (const std::string &strPin : PinnedOptions())
        EXPECT_LT(strText.find("\n" + strPin + "\n"), nInclude) << strPin;
    // Compares two booleans, so the row fails both when the pin is missing and when it appears
    // without being expected.
    EXPECT_EQ(strText.find("\nProxyCommand none\n") != std::string::npos, row.bChainedPins);
}

// The new name is the alias without "SSH_", so "SSH_bank" becomes "bank". With "a*b", "a,b" or
// "!a" that name would act as a pattern, a list or a negation instead of a plain host, so no layer
// is made and the note says so. An alias without the prefix, or one that has no section, is passed
// over without a note.
INSTANTIATE_TEST_SUITE_P(
    Sections, UserConfigLayerTest,
    testing::Values(
        CLayerCase{"DirectServer", kHead + "Host SSH_bank\nHostName bank\nPort 22\nUser u\n",
                   "SSH_bank", true, "bank", false, false},
        CLayerCase{
            "ChainedServer",
            kHead + "Host SSH_inner\nHostName localhost\nPort 4000\nUser u\nLocalForward 1 x:1\n",
            "SSH_inner", true, "inner", true, false},
        CLayerCase{"NotVelmorasAlias", kHead + "Host other\nHostName other\n", "other", false, "",
                   false, false},
        CLayerCase{"NoSectionForTheAlias", kHead, "SSH_gone", false, "", false, false},
        CLayerCase{"PatternInTheName", kHead + "Host SSH_a*b\nHostName a*b\n", "SSH_a*b", false, "",
                   false, true},
        CLayerCase{"ListInTheName", kHead + "Host SSH_a,b\nHostName a,b\n", "SSH_a,b", false, "",
                   false, true},
        CLayerCase{"NegationInTheName", kHead + "Host SSH_!a\nHostName !a\n", "SSH_!a", false, "",
                   false, true}),
    [](const auto &info) { return std::string(info.param.pszName); });

// Without files to read, the section is still renamed and pinned.
TEST(UserConfigLayer, NoFilesNoMatchAll)
{
    // The empty list is the case under test: with nothing to include, the "Match all" line that
    // introduces the includes must not appear either.
    const CUserConfigLayer layer = LayerUserConfig("Host SSH_h\nHostName h\n", "SSH_h", {});
    ASSERT_TRUE(layer.bApplies);
    EXPECT_EQ(layer.strText.find("Match all"), std::string::npos);
}

} // namespace
