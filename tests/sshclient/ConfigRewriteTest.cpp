/*
 * Feeds ssh configuration texts to RewriteConfig and compares everything it returns with a table
 * of expected results. A fake port chooser takes the place of the real one, so chosen ports are
 * predictable and the addresses asked for can be checked. Each row runs as a test of its own with
 * a fresh chooser, which makes the numbering start at 40001 every time. The rows cover forwards
 * with port 0, the report path line, keep-alive settings and line ends.
 */
#include "sshclient/ConfigRewrite.h"

#include <gtest/gtest.h>

namespace {

// Hands out 40001, 40002, ... and records the listen addresses asked for; the
// address "busy.example" finds no free port.
struct CFakeChooser
{
    // Holds one entry per call and not per forward: a port that clashes with a fixed forward makes
    // RewriteConfig ask again for the same address, and the repeat shows up here.
    std::vector<std::string> aAsked;
    uint16_t nNext = 40001;

    CFreePort operator()(const std::string &strAddress)
    {
        aAsked.push_back(strAddress);
        // An empty CFreePort has port 0, which means that none was found. nNext stays as it is, so
        // a failed request uses up no number.
        if (strAddress == "busy.example")
            return {};
        return {nNext++, kFamilyV4};
    }
};

// One row of the table, filled by position, so the order of the fields matters. Rows that stop
// after strReportPath expect no keep-alive settings and no notes.
struct CRewriteCase
{
    const char *pszName;
    std::string strInput;
    std::string strOutput;
    // Addresses come without brackets: "[::1]:0" asks for "::1". A forward without an address asks
    // for "", one with "*:0" asks for "*".
    std::vector<std::string> aAsked;   // listen addresses the chooser was asked for
    // A forward that found no port is still listed, with port 0: "LocalForward busy.example:0 a:1"
    // gives "0:a:1". Brackets of the target are dropped, so "[fe80::1]:22" on port 40001 gives
    // "40001:fe80::1:22".
    std::vector<std::string> aReports; // "<port>:<host>:<hostport>" per chosen forward
    // The value of the first TxLocalForwardPortOnPipeName line, in any case and with a blank or
    // "=" after the keyword; empty when the text has no such line.
    std::string strReportPath;
    bool bAliveInterval = false;
    bool bAliveCountMax = false;
    // Only the number of notes is compared, not their wording.
    size_t nNotes = 0;
};

// The row's name stands for it in test names and messages.
void PrintTo(const CRewriteCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ConfigRewriteTest : public testing::TestWithParam<CRewriteCase>
{
};

TEST_P(ConfigRewriteTest, RewritesForStockOpenSsh)
{
    const CRewriteCase &c = GetParam();
    CFakeChooser chooser;
    // The lambda refers to this chooser, so the addresses it records can be read after the call. A
    // copy inside RewriteConfig would leave aAsked empty here.
    const CRewrittenConfig result =
        RewriteConfig(c.strInput, [&](const std::string &a) { return chooser(a); });
    EXPECT_EQ(result.strText, c.strOutput);
    EXPECT_EQ(chooser.aAsked, c.aAsked);
    std::vector<std::string> aReports;
    // A dynamic forward has no target, so both its host and its port text are empty and port 40001
    // is written as "40001::".
    for (const CChosenForward &forward : result.aForwards)
        aReports.push_back(std::to_string(forward.port.nPort) + ':' + forward.strHost + ':' +
                           forward.strHostPort);
    EXPECT_EQ(aReports, c.aReports);
    EXPECT_EQ(result.strReportPath, c.strReportPath);
    EXPECT_EQ(result.bSetsAliveInterval, c.bAliveInterval);
    EXPECT_EQ(result.bSetsAliveCountMax, c.bAliveCountMax);
    EXPECT_EQ(result.aNotes.size(), c.nNotes);
}

// Line ends are CRLF here and plain LF in kCopyHead, so each row built on the two also checks that
// line ends are converted.
const std::string kVelmoraHead = "Host *\r\n"
                                 "Protocol 2\r\n"
                                 "nohostauthenticationforlocalhost yes\r\n"
                                 "TxLocalForwardPortOnPipeName /run/user/7/velmora/Velmora_1_2\r\n"
                                 "\r\n"
                                 "Host SSH_h1\r\n"
                                 "HostName h1\r\n"
                                 "Port 22\r\n"
                                 "User u1\r\n";
// The same head as it must come out: the TxLocalForwardPortOnPipeName line is gone, while the
// other lines and their order stay.
const std::string kCopyHead = "Host *\n"
                              "Protocol 2\n"
                              "nohostauthenticationforlocalhost yes\n"
                              "\n"
                              "Host SSH_h1\n"
                              "HostName h1\n"
                              "Port 22\n"
                              "User u1\n";
// Must stay equal to the path in kVelmoraHead, since the rows that start with that head expect it
// as the report path.
const std::string kSocket = "/run/user/7/velmora/Velmora_1_2";

// Fixed ports are known before the first choice, even those further down. In
// ChosenPortsAvoidTheFixedForwardsOfTheSameFile the chooser offers 40001 and 40002, both fixed
// later in the text, so the first forward gets 40003 on the third request and the last one 40004
// on the fourth. A rewritten line keeps its indent and the spelling of its keyword, but has single
// blanks between its parts and none at the end; a fixed line keeps its trailing blank.
// "LocalForward 0" without a target and "DynamicForward 0 x:1" with one too many pass through
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigRewriteTest,
    testing::Values(
        CRewriteCase{"ServerWithoutChildren", kVelmoraHead, kCopyHead, {}, {}, kSocket},
        CRewriteCase{"FixedForwardsStayAsTheyAre",
                     kVelmoraHead + "LocalForward 8080 intra:80\r\nRemoteForward *:9000 "
                                    "db:5432\r\nDynamicForward 1080 \r\n",
                     kCopyHead + "LocalForward 8080 intra:80\nRemoteForward *:9000 "
                                 "db:5432\nDynamicForward 1080 \n",
                     {},
                     {},
                     kSocket},
        CRewriteCase{"LocalhostOnlyPortZero",
                     kVelmoraHead + "LocalForward 0 intra:80\r\n",
                     kCopyHead + "LocalForward 40001 intra:80\n",
                     {""},
                     {"40001:intra:80"},
                     kSocket},
        CRewriteCase{"AllInterfacesPortZeroKeepsItsAddress",
                     kVelmoraHead + "LocalForward *:0 intra:80\r\n",
                     kCopyHead + "LocalForward *:40001 intra:80\n",
                     {"*"},
                     {"40001:intra:80"},
                     kSocket},
        CRewriteCase{"EachForwardInOrder",
                     kVelmoraHead + "LocalForward 0 a:1\r\nLocalForward 7 b:2\r\nLocalForward "
                                    "0 h2:22\r\n",
                     kCopyHead + "LocalForward 40001 a:1\nLocalForward 7 b:2\nLocalForward "
                                 "40002 h2:22\n",
                     {"", ""},
                     {"40001:a:1", "40002:h2:22"},
                     kSocket},
        CRewriteCase{"ChosenPortsAvoidTheFixedForwardsOfTheSameFile",
                     kVelmoraHead + "LocalForward 0 a:1\r\nLocalForward 40001 b:2\r\n"
                                    "DynamicForward 40002 \r\nLocalForward 0 c:3\r\n",
                     kCopyHead + "LocalForward 40003 a:1\nLocalForward 40001 b:2\n"
                                 "DynamicForward 40002 \nLocalForward 40004 c:3\n",
                     {"", "", "", ""},
                     {"40003:a:1", "40004:c:3"},
                     kSocket},
        CRewriteCase{"DynamicPortZero",
                     kVelmoraHead + "DynamicForward 0 \r\n",
                     kCopyHead + "DynamicForward 40001\n",
                     {""},
                     {"40001::"},
                     kSocket},
        CRewriteCase{"DynamicPortZeroKeepsItsAddress",
                     "dynamicforward=*:0\n  DynamicForward\t[::1]:00\n",
                     "dynamicforward *:40001\n  DynamicForward [::1]:40002\n",
                     {"*", "::1"},
                     {"40001::", "40002::"},
                     ""},
        CRewriteCase{"DynamicAndLocalPortsZeroAvoidFixedAndChosenPorts",
                     kVelmoraHead + "LocalForward 0 a:1\r\nDynamicForward 40001 \r\n"
                                    "DynamicForward 0 \r\nLocalForward 40003 b:2\r\n"
                                    "DynamicForward 0 \r\n",
                     kCopyHead + "LocalForward 40002 a:1\nDynamicForward 40001 \n"
                                 "DynamicForward 40004\nLocalForward 40003 b:2\n"
                                 "DynamicForward 40005\n",
                     {"", "", "", "", ""},
                     {"40002:a:1", "40004::", "40005::"},
                     kSocket},
        CRewriteCase{"DynamicNoFreePortLeavesTheForwardOutWithANote",
                     "DynamicForward busy.example:0\nUser u\n",
                     "User u\n",
                     {"busy.example"},
                     {"0::"},
                     "",
                     false,
                     false,
                     1},
        CRewriteCase{"BracketedAddressesAndOtherSpellings",
                     "localforward=[::1]:0 [fe80::1]:22\n  LocalForward\t127.0.0.1:00\tx:9\n",
                     "localforward [::1]:40001 [fe80::1]:22\n  LocalForward 127.0.0.1:40002 x:9\n",
                     {"::1", "127.0.0.1"},
                     {"40001:fe80::1:22", "40002:x:9"},
                     ""},
        CRewriteCase{"NoFreePortLeavesTheForwardOutWithANote",
                     "LocalForward busy.example:0 a:1\nUser u\n",
                     "User u\n",
                     {"busy.example"},
                     {"0:a:1"},
                     "",
                     false,
                     false,
                     1},
        CRewriteCase{"FirstReportPathCountsAndEveryReportLineGoes",
                     "txlocalforwardportonpipename /a\nTxLocalForwardPortOnPipeName=/b\n",
                     "",
                     {},
                     {},
                     "/a"},
        CRewriteCase{"KeepAliveSettingsOfTheUserAreSeen",
                     "serveraliveinterval 15\nServerAliveCountMax=3\n",
                     "serveraliveinterval 15\nServerAliveCountMax=3\n",
                     {},
                     {},
                     "",
                     true,
                     true},
        CRewriteCase{"CommentsAndOtherKeywordsPassUnchanged",
                     "# LocalForward 0 a:1\nHostName 0\nLocalForward 0\nDynamicForward 0 x:1\n",
                     "# LocalForward 0 a:1\nHostName 0\nLocalForward 0\nDynamicForward 0 x:1\n",
                     {},
                     {},
                     ""},
        CRewriteCase{
            "LastLineWithoutLineEnd", "User u\r\nPort 22", "User u\nPort 22\n", {}, {}, ""}),
    [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
