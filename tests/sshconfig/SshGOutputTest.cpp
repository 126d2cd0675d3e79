// The reader of `ssh -G` output, on the lines ssh 9 prints.
#include "sshconfig/SshGOutput.h"
#include "model/TunData.h"

#include <gtest/gtest.h>

namespace {

// One row: the lines fed to the parser, the forwards expected from them in the notation of
// Describe, and how many entries must be reported as skipped.
struct CForwardCase
{
    const char *pszName;
    std::string strLines;
    std::string strForwards; // "<type letter><*: when all interfaces><listen>:<host>:<port>" each,
                             // ";"-separated
    size_t nSkipped;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the struct's raw bytes.
void PrintTo(const CForwardCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Writes the forwards in the rows' notation, in parser order, so that one string comparison covers
// type, bind address, ports and host. A loopback forward from 8080 to intra:80 gives
// "L8080:intra:80;".
std::string Describe(const std::vector<CSshGForward> &aForwards)
{
    std::string strOut;
    for (const CSshGForward &forward : aForwards) {
        strOut += forward.nType == FWD_LOCAL ? "L" : forward.nType == FWD_REMOTE ? "R" : "D";
        strOut += forward.bLocalhostOnly ? "" : "*:";
        strOut += std::to_string(forward.nListenPort);
        // A dynamic forward has no fixed destination, so it ends after the listening port, as in
        // "D1080;".
        if (forward.nType != FWD_DYNAMIC)
            strOut += ":" + forward.strHost + ":" + std::to_string(forward.nHostPort);
        strOut += ";";
    }
    return strOut;
}

class SshGForwardTest : public testing::TestWithParam<CForwardCase>
{
};

TEST_P(SshGForwardTest, TakesWhatTheTreeCanHold)
{
    const CSshGHost host = ParseSshGOutput(GetParam().strLines);
    EXPECT_EQ(Describe(host.aForwards), GetParam().strForwards);
    // On a mismatch the first skipped entry is printed; the check for an empty list keeps front()
    // from being called on nothing.
    EXPECT_EQ(host.aSkipped.size(), GetParam().nSkipped)
        << (host.aSkipped.empty() ? "" : host.aSkipped.front());
}

// With gatewayports yes, the bare local port 1 opens to all interfaces while remote port 2 stays
// on loopback; dynamic port 3 is skipped, just as an explicit [*]:1081 is. The socket row has four
// lines but three skips: the dynamicforward 8088 that repeats the socket forward's port isn't
// counted. The broken lines cover a missing destination, a port that is no number, one above
// 65535, port 0, a destination without brackets and a missing port, each counted once.
INSTANTIATE_TEST_SUITE_P(
    Lines, SshGForwardTest,
    testing::Values(
        CForwardCase{"BarePortIsLoopback", "localforward 8080 [intra]:80\n", "L8080:intra:80;", 0},
        CForwardCase{"LocalhostAndLoopbackAddress",
                     "localforward [localhost]:1 [a]:1\nlocalforward [127.0.0.1]:2 [b]:2\n",
                     "L1:a:1;L2:b:2;", 0},
        CForwardCase{
            "StarZeroAndEmptyAreAllInterfaces",
            "localforward [*]:1 [a]:1\nlocalforward [0.0.0.0]:2 [b]:2\nlocalforward []:3 [c]:3\n",
            "L*:1:a:1;L*:2:b:2;L*:3:c:3;", 0},
        CForwardCase{"OtherBindAddressesSkipped",
                     "localforward [192.168.1.5]:1 [a]:1\nlocalforward [::1]:2 [b]:2\n", "", 2},
        CForwardCase{"GatewayPortsOpensBarePorts",
                     "gatewayports yes\nlocalforward 1 [a]:1\nremoteforward 2 [b]:2\n"
                     "dynamicforward 3\n",
                     "L*:1:a:1;R2:b:2;", 1},
        CForwardCase{"RemoteForwards",
                     "remoteforward 9090 [localhost]:22\nremoteforward [*]:9091 [h]:23\n",
                     "R9090:localhost:22;R*:9091:h:23;", 0},
        CForwardCase{"RemoteSocksSkipped", "remoteforward 9092 [socks]:0\n", "", 1},
        CForwardCase{
            "DynamicForwards",
            "dynamicforward 1080\ndynamicforward [localhost]:1082\ndynamicforward [*]:1081\n",
            "D1080;D1082;", 1},
        CForwardCase{
            "UnixSocketsSkippedWithTheirEcho",
            "dynamicforward 8088\nlocalforward /tmp/s [a]:1\nlocalforward 8088 /tmp/r.sock\n"
            "remoteforward /tmp/s2 [a]:1\n",
            "", 3},
        CForwardCase{"IPv6DestinationSkipped", "localforward 1 [fe80::1]:86\n", "", 1},
        CForwardCase{"BrokenLinesSkipped",
                     "localforward 1\nlocalforward x [a]:1\nlocalforward 70000 [a]:1\n"
                     "localforward 1 [a]:0\nlocalforward 1 a:1\ndynamicforward\n",
                     "", 6}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST(SshGOutput, ReadsUserHostPortAndJumps)
{
    const CSshGHost host = ParseSshGOutput("user bob\nhostname a.example.com\nport 2222\n"
                                           "proxyjump u1@j1:2200,ssh://k@[::1]:22,j3\n"
                                           "proxycommand nc %h %p\n");
    EXPECT_EQ(host.strUser, "bob");
    EXPECT_EQ(host.strHostName, "a.example.com");
    EXPECT_EQ(host.nPort, 2222u);
    // An ASSERT, because the lines below index the hops and would read past the end of a shorter
    // list.
    ASSERT_EQ(host.aJumps.size(), 3u);
    EXPECT_EQ(host.aJumps[0].strUser, "u1");
    EXPECT_EQ(host.aJumps[0].strHost, "j1");
    EXPECT_EQ(host.aJumps[0].nPort, 2200u);
    EXPECT_EQ(host.aJumps[1].strUser, "k");
    // The brackets only separate the address from the port and are not part of the host.
    EXPECT_EQ(host.aJumps[1].strHost, "::1");
    EXPECT_EQ(host.aJumps[2].strHost, "j3");
    // Zero means that the hop named no port; the parser leaves the choice of a default to its
    // caller.
    EXPECT_EQ(host.aJumps[2].nPort, 0u);
    EXPECT_EQ(host.aSkipped.size(), 1u) << "the proxy command is named as skipped";
}

struct CJumpCase
{
    const char *pszName;
    const char *pszValue;
};

void PrintTo(const CJumpCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class BadJumpTest : public testing::TestWithParam<CJumpCase>
{
};

// A bad value is refused as a whole: for "a,,b" the list must stay empty although its first hop is
// valid, and a reason must be given.
TEST_P(BadJumpTest, IsRefusedWithAReason)
{
    std::vector<CJumpHop> aHops;
    std::string strWhy;
    EXPECT_FALSE(ParseJumpHops(GetParam().pszValue, aHops, &strWhy));
    EXPECT_TRUE(aHops.empty());
    EXPECT_FALSE(strWhy.empty());
}

// 65536 is one above the largest port. "h:0" and "h:" are refused although a hop without a colon
// is accepted and yields port 0, so a written port must be a real one.
INSTANTIATE_TEST_SUITE_P(
    Values, BadJumpTest,
    testing::Values(CJumpCase{"EmptyHop", "a,,b"}, CJumpCase{"EmptyUser", "@h"},
                    CJumpCase{"NoHost", "u@:22"}, CJumpCase{"PortZero", "h:0"},
                    CJumpCase{"PortTooBig", "h:65536"}, CJumpCase{"PortNotANumber", "h:ssh"},
                    CJumpCase{"EmptyPort", "h:"}, CJumpCase{"UnclosedBracket", "[::1:22"}),
    [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
