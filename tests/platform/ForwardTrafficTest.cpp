#include "platform/ForwardTraffic.h"

#include "ForkedChild.h"
#include "LoopbackTcp.h"
#include "platform/ProcFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

// Found by the test framework next to the type, to print figures that differ.
void PrintTo(const CForwardTraffic::CFigures &figures, std::ostream *pStream)
{
    *pStream << "{open " << figures.nOpen << ", sent " << figures.nBytesSent << ", received "
             << figures.nBytesReceived << "}";
}

namespace {

using Figures = CForwardTraffic::CFigures;
using SockDiag::CTcpConnection;

// How long the loopback may take to deliver an acknowledgement or a close.
// Only a bound on waiting: every check is on the values read.
constexpr auto kSettleBound = std::chrono::seconds(10);

// Updates with the sockets of pidClient's tree until nPort shows expected, or
// the bound passed; the figures of the last read.
Figures UpdateUntil(CForwardTraffic &traffic, uint16_t nPort, pid_t pidClient,
                    const Figures &expected)
{
    const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
    for (;;) {
        std::unordered_set<uint64_t> aInodes;
        const bool bRead =
            ProcFiles::ReadTreeSocketInodes(pidClient, aInodes) && traffic.Update({nPort}, aInodes);
        EXPECT_TRUE(bRead);
        const Figures figures = traffic.Figures(nPort);
        if (!bRead || figures == expected || std::chrono::steady_clock::now() > deadline)
            return figures;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The kernel's own record of the connection on nPort whose cookie is
// nCookie (or, with nCookie 0, whose inode is nInode); nullopt when there is none.
std::optional<CTcpConnection> FindConnection(int nFamily, uint16_t nPort, uint64_t nCookie,
                                             uint64_t nInode = 0)
{
    std::vector<CTcpConnection> aFound;
    if (!SockDiag::ReadTcpConnections(nFamily, {nPort}, aFound))
        return std::nullopt;
    for (const CTcpConnection &connection : aFound) {
        if (nCookie != 0 ? connection.nCookie == nCookie : connection.nInode == nInode)
            return connection;
    }
    return std::nullopt;
}

// Waits until the connection is in nState, or gone with nState 0; false when
// the bound passed first.
bool AwaitState(int nFamily, uint16_t nPort, uint64_t nCookie, uint8_t nState)
{
    const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
    while (std::chrono::steady_clock::now() <= deadline) {
        const std::optional<CTcpConnection> connection = FindConnection(nFamily, nPort, nCookie);
        if (connection ? connection->nState == nState : nState == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class TrafficFamilyTest : public testing::TestWithParam<int>
{
};

TEST_P(TrafficFamilyTest, CountsOpenConnectionsAndKeepsTheBytesOfClosedOnes)
{
    const int nFamily = GetParam();
    if (nFamily == AF_INET6 && !LoopbackTcp::Ipv6Usable())
        GTEST_SKIP() << "no IPv6 loopback here";
    uint16_t nPort = 0;
    const CUniqueFd listener = LoopbackTcp::Listen(nFamily, nPort);
    ASSERT_TRUE(listener.IsValid());
    const pid_t pidSelf = ::getpid();
    CForwardTraffic traffic;
    EXPECT_EQ(UpdateUntil(traffic, nPort, pidSelf, {}), Figures{});

    // This process plays both the client holding the forward's accepted ends
    // and the programs that connect to it.
    CUniqueFd program1 = LoopbackTcp::Connect(nFamily, nPort);
    CUniqueFd forward1 = LoopbackTcp::Accept(listener.Get());
    ASSERT_TRUE(program1.IsValid() && forward1.IsValid());
    EXPECT_EQ(UpdateUntil(traffic, nPort, pidSelf, {1, 0, 0}), (Figures{1, 0, 0}));
    ASSERT_TRUE(LoopbackTcp::SendBytes(forward1.Get(), 1000));
    ASSERT_TRUE(LoopbackTcp::ReceiveBytes(program1.Get(), 1000));
    ASSERT_TRUE(LoopbackTcp::SendBytes(program1.Get(), 3000));
    ASSERT_TRUE(LoopbackTcp::ReceiveBytes(forward1.Get(), 3000));
    EXPECT_EQ(UpdateUntil(traffic, nPort, pidSelf, {1, 1000, 3000}), (Figures{1, 1000, 3000}));

    CUniqueFd program2 = LoopbackTcp::Connect(nFamily, nPort);
    CUniqueFd forward2 = LoopbackTcp::Accept(listener.Get());
    ASSERT_TRUE(program2.IsValid() && forward2.IsValid());
    ASSERT_TRUE(LoopbackTcp::SendBytes(forward2.Get(), 500));
    ASSERT_TRUE(LoopbackTcp::ReceiveBytes(program2.Get(), 500));
    ASSERT_TRUE(LoopbackTcp::SendBytes(program2.Get(), 70000));
    ASSERT_TRUE(LoopbackTcp::ReceiveBytes(forward2.Get(), 70000));
    const Figures both{2, 1500, 73000};
    EXPECT_EQ(UpdateUntil(traffic, nPort, pidSelf, both), both);

    const std::optional<CTcpConnection> first =
        FindConnection(nFamily, nPort, 0, LoopbackTcp::InodeOf(forward1.Get()));
    const std::optional<CTcpConnection> second =
        FindConnection(nFamily, nPort, 0, LoopbackTcp::InodeOf(forward2.Get()));
    ASSERT_TRUE(first && second);

    // The client ends its sending, as ssh does at the end of the channel's
    // data: its FIN acknowledged, the connection is open still; no byte more.
    ASSERT_EQ(::shutdown(forward1.Get(), SHUT_WR), 0);
    ASSERT_TRUE(LoopbackTcp::ReceiveEnd(program1.Get()));
    ASSERT_TRUE(AwaitState(nFamily, nPort, first->nCookie, SockDiag::kTcpFinWait2));
    EXPECT_EQ(UpdateUntil(traffic, nPort, pidSelf, both), both);

    // Then it closes: its end lingers without a holder until the program
    // closes too. No longer open.
    forward1.Reset();
    const Figures oneOpen{1, 1500, 73000};
    EXPECT_EQ(UpdateUntil(traffic, nPort, pidSelf, oneOpen), oneOpen);

    // The program closes first: the client still holds its end, with the
    // program's FIN taken in. Still open; no byte more.
    program2.Reset();
    ASSERT_TRUE(LoopbackTcp::ReceiveEnd(forward2.Get()));
    ASSERT_TRUE(AwaitState(nFamily, nPort, second->nCookie, SockDiag::kTcpCloseWait));
    EXPECT_EQ(UpdateUntil(traffic, nPort, pidSelf, oneOpen), oneOpen);

    // Both gone: the bytes stay.
    forward2.Reset();
    program1.Reset();
    ASSERT_TRUE(AwaitState(nFamily, nPort, first->nCookie, 0));
    ASSERT_TRUE(AwaitState(nFamily, nPort, second->nCookie, 0));
    const Figures closed{0, 1500, 73000};
    for (unsigned nRead = 0; nRead < CForwardTraffic::kReadsBeforeGone; ++nRead)
        EXPECT_EQ(UpdateUntil(traffic, nPort, pidSelf, closed), closed);
    EXPECT_EQ(traffic.Figures(nPort), closed);
    EXPECT_EQ(traffic.Figures(uint16_t(nPort + 1)), Figures{}) << "a port never read";
}

INSTANTIATE_TEST_SUITE_P(Families, TrafficFamilyTest, testing::Values(AF_INET, AF_INET6),
                         [](const auto &info) {
                             return std::string(info.param == AF_INET6 ? "V6" : "V4");
                         });

// A child of this test that accepts one connection on an inherited listener,
// takes nIn bytes, sends nOut bytes and waits until the stop pipe closes.
class CAcceptingChild
{
public:
    CAcceptingChild(int fdListener, size_t nIn, size_t nOut)
        : m_process([fdListener, nIn, nOut](int fdReport, int fdStop) {
              Run(fdListener, nIn, nOut, fdReport, fdStop);
          })
    {
    }

    pid_t Pid() const { return m_process.Pid(); }
    // True once the child has taken and sent all its bytes; false when it failed.
    bool AwaitExchanged() const
    {
        char c = 0;
        return m_process.ReadReport(&c, 1) && c == 'y';
    }

private:
    // Async-signal-safe calls only: this runs in a forked copy of the test.
    [[noreturn]] static void Run(int fdListener, size_t nIn, size_t nOut, int fdReport, int fdStop)
    {
        int fd;
        do {
            fd = ::accept4(fdListener, nullptr, nullptr, SOCK_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        char buffer[4096] = {};
        bool bGood = fd >= 0;
        while (bGood && nIn > 0) {
            const ssize_t n = ::recv(fd, buffer, nIn < sizeof buffer ? nIn : sizeof buffer, 0);
            bGood = n > 0 || (n < 0 && errno == EINTR);
            nIn -= n > 0 ? size_t(n) : 0;
        }
        while (bGood && nOut > 0) {
            const ssize_t n =
                ::send(fd, buffer, nOut < sizeof buffer ? nOut : sizeof buffer, MSG_NOSIGNAL);
            bGood = n > 0 || (n < 0 && errno == EINTR);
            nOut -= n > 0 ? size_t(n) : 0;
        }
        const char cReport = bGood ? 'y' : 'n';
        CForkedChild::Report(fdReport, &cReport, 1);
        CForkedChild::AwaitStop(fdStop);
        ::_exit(0);
    }

    CForkedChild m_process;
};

// Two programs on one forward's port: one connection accepted by a child of
// this test, one by the test itself. A client's figures hold its own tree's.
TEST(ForwardTrafficTest, CountsOnlyTheSocketsOfTheClientsTree)
{
    uint16_t nPort = 0;
    const CUniqueFd listener = LoopbackTcp::Listen(AF_INET, nPort);
    ASSERT_TRUE(listener.IsValid());
    // Made before any connection of this test, so that it holds none of them.
    const CAcceptingChild child(listener.Get(), 2000, 5000);
    ASSERT_GT(child.Pid(), 0);
    const CUniqueFd toChild = LoopbackTcp::Connect(AF_INET, nPort);
    ASSERT_TRUE(toChild.IsValid());
    ASSERT_TRUE(LoopbackTcp::SendBytes(toChild.Get(), 2000));
    ASSERT_TRUE(LoopbackTcp::ReceiveBytes(toChild.Get(), 5000));
    ASSERT_TRUE(child.AwaitExchanged());

    const CUniqueFd toSelf = LoopbackTcp::Connect(AF_INET, nPort);
    const CUniqueFd accepted = LoopbackTcp::Accept(listener.Get());
    ASSERT_TRUE(toSelf.IsValid() && accepted.IsValid());
    ASSERT_TRUE(LoopbackTcp::SendBytes(accepted.Get(), 300));
    ASSERT_TRUE(LoopbackTcp::ReceiveBytes(toSelf.Get(), 300));
    ASSERT_TRUE(LoopbackTcp::SendBytes(toSelf.Get(), 400));
    ASSERT_TRUE(LoopbackTcp::ReceiveBytes(accepted.Get(), 400));

    CForwardTraffic ofChild;
    EXPECT_EQ(UpdateUntil(ofChild, nPort, child.Pid(), {1, 5000, 2000}), (Figures{1, 5000, 2000}));
    CForwardTraffic ofSelf; // the child is below this test
    EXPECT_EQ(UpdateUntil(ofSelf, nPort, ::getpid(), {2, 5300, 2400}), (Figures{2, 5300, 2400}));
    CForwardTraffic ofNoOne;
    EXPECT_TRUE(ofNoOne.Update({nPort}, {LoopbackTcp::InodeOf(toSelf.Get())}));
    EXPECT_EQ(ofNoOne.Figures(nPort), Figures{}) << "the program's end has another port";
}

constexpr uint16_t kStepPort = 7000;
const std::unordered_set<uint64_t> kStepClientInodes = {11, 12};

CTcpConnection Seen(uint64_t nCookie, uint64_t nInode, uint8_t nState, uint64_t nAcked,
                    uint64_t nReceived, uint16_t nPort = kStepPort)
{
    CTcpConnection connection;
    connection.nLocalPort = nPort;
    connection.nInode = nInode;
    connection.nCookie = nCookie;
    connection.nState = nState;
    connection.bCounted = true;
    connection.nBytesAcked = nAcked;
    connection.nBytesReceived = nReceived;
    return connection;
}

CTcpConnection Uncounted(uint64_t nCookie, uint64_t nInode)
{
    CTcpConnection connection = Seen(nCookie, nInode, SockDiag::kTcpEstablished, 0, 0);
    connection.bCounted = false;
    return connection;
}

constexpr uint8_t kEst = SockDiag::kTcpEstablished;

struct StepCase
{
    const char *name;
    std::vector<std::vector<CTcpConnection>> reads;
    Figures expected; // of kStepPort after the last read
};

class TrafficStepTest : public testing::TestWithParam<StepCase>
{
};

TEST_P(TrafficStepTest, FollowsEachSocketFromReadToRead)
{
    CForwardTraffic traffic;
    for (const std::vector<CTcpConnection> &aRead : GetParam().reads)
        traffic.Take(aRead, kStepClientInodes);
    EXPECT_EQ(traffic.Figures(kStepPort), GetParam().expected);
}

const StepCase kStepCases[] = {
    {"HeldCounts", {{Seen(1, 11, kEst, 10, 20)}}, {1, 10, 20}},
    {"ConnectionsAddUp", {{Seen(1, 11, kEst, 10, 20), Seen(2, 12, kEst, 1, 2)}}, {2, 11, 22}},
    {"OtherHolderNeverCounts", {{Seen(1, 99, kEst, 10, 20)}}, {}},
    {"UnheldNeverTaken", {{Seen(1, 0, SockDiag::kTcpFinWait1, 10, 20)}}, {}},
    {"OtherPortApart", {{Seen(1, 11, kEst, 10, 20, kStepPort + 1)}}, {}},
    {"ListedTwiceOpenOnce", {{Seen(1, 11, kEst, 10, 20), Seen(1, 11, kEst, 10, 20)}}, {1, 10, 20}},
    {"GoneKeepsItsLastCounts", {{Seen(1, 11, kEst, 10, 20)}, {}, {}}, {0, 10, 20}},
    {"MissedOnceIsNotOpen", {{Seen(1, 11, kEst, 10, 20)}, {}}, {0, 10, 20}},
    {"MissedOnceCountsOnce",
     {{Seen(1, 11, kEst, 10, 20)}, {}, {Seen(1, 11, kEst, 30, 40)}},
     {1, 30, 40}},
    {"GoneAndOpenAddUp",
     {{Seen(1, 11, kEst, 10, 20)}, {Seen(2, 12, kEst, 1, 2)}, {Seen(2, 12, kEst, 3, 4)}},
     {1, 13, 24}},
    {"ClosingWithoutHolderStillCounts",
     {{Seen(1, 11, kEst, 10, 20)}, {Seen(1, 0, SockDiag::kTcpFinWait1, 15, 20)}},
     {0, 15, 20}},
    {"HolderChangedIsNotOpen",
     {{Seen(1, 11, kEst, 10, 20)}, {Seen(1, 99, kEst, 12, 20)}},
     {0, 12, 20}},
    {"AckedFinIsNoPayload",
     {{Seen(1, 11, kEst, 10, 20)}, {Seen(1, 0, SockDiag::kTcpFinWait2, 11, 20)}},
     {0, 10, 20}},
    {"TakenFinIsNoPayload", {{Seen(1, 11, SockDiag::kTcpCloseWait, 10, 21)}}, {1, 10, 20}},
    {"TakenFinWhileClosing",
     {{Seen(1, 11, kEst, 10, 20)}, {Seen(1, 0, SockDiag::kTcpLastAck, 10, 21)}},
     {0, 10, 20}},
    {"BothFinsWhileClosing",
     {{Seen(1, 11, kEst, 10, 20)}, {Seen(1, 0, SockDiag::kTcpClosing, 10, 21)}},
     {0, 10, 20}},
    {"ReadWithoutCountsKeepsTheLast",
     {{Seen(1, 11, kEst, 10, 20)}, {Uncounted(1, 11)}},
     {1, 10, 20}},
    {"NeverCountedIsOpen", {{Uncounted(1, 11)}}, {1, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Steps, TrafficStepTest, testing::ValuesIn(kStepCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
