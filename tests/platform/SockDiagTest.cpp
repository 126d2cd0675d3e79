/*
 * Checks how SockDiag reads the kernel's list of TCP connections, first on answers built by hand
 * and then on the running kernel. The builders nest: attributes go into a socket message, messages
 * are joined into one datagram, and a length can be made wrong at either level. The table hands
 * each such datagram to ParseConnectionsDatagram and compares the result, the number of
 * connections found and the fields of the first. Another test cuts a good answer at each byte. The
 * last ones call ReadTcpConnections, with a real loopback connection to find and with no port at
 * all.
 */
#include "platform/SockDiag.h"

#include "LoopbackTcp.h"

#include <gtest/gtest.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using SockDiag::DatagramResult;

constexpr uint16_t kAskedPort = 8080;
// Two ports, so that the cut test can put its second connection on 22 and still have it asked for.
const std::vector<uint16_t> kAskedPorts = {22, kAskedPort};
// The halves differ (0x11223344 high, 0x55667788 low), so a parser that swapped or dropped one
// would give another number.
constexpr uint64_t kDiagCookie = 0x1122334455667788;
constexpr uint32_t kDiagInode = 424242;
constexpr uint64_t kDiagAcked = 1000;
constexpr uint64_t kDiagReceived = 3000;

// Copies the object's bytes as they lie in memory, so T must be a plain struct or number. Netlink
// headers are in host byte order, which makes this the wire form too.
template <typename T>
void AppendValue(Bytes &aBytes, const T &value)
{
    const auto *p = reinterpret_cast<const unsigned char *>(&value);
    aBytes.insert(aBytes.end(), p, p + sizeof value);
}

void PadTo4(Bytes &aBytes)
{
    // Rounds up to a multiple of 4 with zero bytes: 5 becomes (5 + 3) & ~3 = 8, and 8 stays 8.
    // Netlink starts each message and attribute on such a boundary.
    aBytes.resize((aBytes.size() + 3) & ~size_t(3));
}

// A netlink message; nLengthChange makes its length field lie.
Bytes Message(uint16_t nType, const Bytes &payload, int nLengthChange = 0, uint16_t nFlags = 0)
{
    nlmsghdr header{};
    // The length covers header and payload but not the padding added below. The sum is made as int
    // so that a negative nLengthChange shortens it.
    header.nlmsg_len = uint32_t(int(NLMSG_HDRLEN + payload.size()) + nLengthChange);
    header.nlmsg_type = nType;
    header.nlmsg_flags = nFlags | NLM_F_MULTI;
    Bytes aBytes;
    AppendValue(aBytes, header);
    aBytes.insert(aBytes.end(), payload.begin(), payload.end());
    PadTo4(aBytes);
    return aBytes;
}

// Same scheme as Message, one level down: nla_len counts the 4-byte header and the unpadded
// payload, and nLengthChange falsifies that field while the bytes stay as they are.
Bytes Attribute(uint16_t nType, const Bytes &payload, int nLengthChange = 0)
{
    nlattr attribute{};
    attribute.nla_len = uint16_t(int(NLA_HDRLEN + payload.size()) + nLengthChange);
    attribute.nla_type = nType;
    Bytes aBytes;
    AppendValue(aBytes, attribute);
    aBytes.insert(aBytes.end(), payload.begin(), payload.end());
    PadTo4(aBytes);
    return aBytes;
}

// A tcp_info with the counts, cut to nSize bytes (an older kernel's is shorter).
Bytes InfoAttribute(size_t nSize = sizeof(tcp_info))
{
    tcp_info info{};
    info.tcpi_bytes_acked = kDiagAcked;
    info.tcpi_bytes_received = kDiagReceived;
    Bytes payload;
    AppendValue(payload, info);
    payload.resize(nSize);
    return Attribute(INET_DIAG_INFO, payload);
}

// One connection as a dump reports it. The attributes follow the inet_diag_msg directly; its 72
// bytes are a multiple of 4, so no padding is needed between them. nLengthChange alters the
// message's length, not that of an attribute.
Bytes SocketMessage(const Bytes &attributes, uint16_t nPort = kAskedPort,
                    uint8_t nState = SockDiag::kTcpEstablished, int nLengthChange = 0)
{
    inet_diag_msg diag{};
    diag.idiag_family = AF_INET;
    diag.idiag_state = nState;
    // The ports are in network byte order, unlike the other numbers here. Without the swap, 8080
    // (0x1F90) would be read on a little-endian machine as 0x901F, 36895.
    diag.id.idiag_sport = htons(nPort);
    diag.id.idiag_dport = htons(50000);
    // The kernel splits the 64-bit cookie into two 32-bit words, low half first.
    diag.id.idiag_cookie[0] = uint32_t(kDiagCookie);
    diag.id.idiag_cookie[1] = uint32_t(kDiagCookie >> 32);
    diag.idiag_inode = kDiagInode;
    Bytes payload;
    AppendValue(payload, diag);
    payload.insert(payload.end(), attributes.begin(), attributes.end());
    return Message(SOCK_DIAG_BY_FAMILY, payload, nLengthChange);
}

// The end of a dump carries an int result: 0 for success, a negative errno when the dump failed.
Bytes Done(int nError = 0)
{
    Bytes payload;
    AppendValue(payload, nError);
    return Message(NLMSG_DONE, payload);
}

// The message with its length field set to nLength.
Bytes WithLength(Bytes aMessage, uint32_t nLength)
{
    // nlmsg_len is the first field of nlmsghdr, so it is overwritten at offset 0. The table uses
    // 8, less than the 16-byte header, and 0, with which a loop stepping by the length would never
    // move on.
    std::memcpy(aMessage.data(), &nLength, sizeof nLength);
    return aMessage;
}

// The parts are placed end to end with no padding of their own, so each one before the last must
// already have a size that is a multiple of 4, as the builders above ensure.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes aBytes;
    for (const Bytes &piece : parts)
        aBytes.insert(aBytes.end(), piece.begin(), piece.end());
    return aBytes;
}

// One row of the table. build is a plain function pointer, so the lambdas must capture nothing;
// the datagram is made when the test runs. For a Malformed row, connections and counted are not
// looked at.
struct DiagDatagramCase
{
    const char *name;
    Bytes (*build)();
    DatagramResult result;
    size_t connections; // how many are found (the first one is checked)
    bool counted;       // whether the first one has its counts
};

class DiagDatagramTest : public testing::TestWithParam<DiagDatagramCase>
{
};

TEST_P(DiagDatagramTest, TakesWhatTheAnswerHoldsAndRejectsWhatDoesNotFit)
{
    const DiagDatagramCase &param = GetParam();
    // A buffer of exactly the answer's size, so that a read past it shows
    // under a memory checker.
    const Bytes aDatagram = param.build();
    std::vector<SockDiag::CTcpConnection> aFound;
    EXPECT_EQ(SockDiag::ParseConnectionsDatagram(aDatagram, kAskedPorts, aFound), param.result);
    if (param.result == DatagramResult::Malformed)
        return; // what was found is dropped
    // Must stop the test on a mismatch, since front() below needs an element when one is expected.
    ASSERT_EQ(aFound.size(), param.connections);
    if (aFound.empty())
        return;
    const SockDiag::CTcpConnection &connection = aFound.front();
    EXPECT_EQ(connection.nLocalPort, kAskedPort);
    EXPECT_EQ(connection.nCookie, kDiagCookie);
    EXPECT_EQ(connection.nInode, kDiagInode);
    EXPECT_EQ(connection.nState, SockDiag::kTcpEstablished);
    EXPECT_EQ(connection.bCounted, param.counted);
    // The two counts are valid as a pair. An info cut just before tcpi_bytes_received still holds
    // the acked count of 1000, yet bCounted is false and both are expected as 0; 8 bytes more and
    // both are reported.
    EXPECT_EQ(connection.nBytesAcked, param.counted ? kDiagAcked : 0);
    EXPECT_EQ(connection.nBytesReceived, param.counted ? kDiagReceived : 0);
}

// A row without a final Done expects More, as the dump may go on in another datagram. Sockets that
// are merely unwanted are left out without spoiling the answer, while lengths that contradict each
// other and errors from the kernel make it Malformed.
const DiagDatagramCase kDiagDatagramCases[] = {
    {"ConnectionThenDone",
     [] {
         return Join({SocketMessage(InfoAttribute()), Done()});
     },
     DatagramResult::Done, 1, true},
    {"ConnectionAnswerGoesOn", [] { return SocketMessage(InfoAttribute()); }, DatagramResult::More,
     1, true},
    {"TwoConnections",
     [] {
         // The two messages are identical, cookie included, and both are kept: the parser does not
         // merge duplicates.
         return Join({SocketMessage(InfoAttribute()), SocketMessage(InfoAttribute()), Done()});
     },
     DatagramResult::Done, 2, true},
    {"DoneAlone", [] { return Done(); }, DatagramResult::Done, 0, false},
    {"EmptyDatagram", [] { return Bytes(); }, DatagramResult::More, 0, false},
    {"DoneWithoutResult", [] { return Message(NLMSG_DONE, Bytes()); }, DatagramResult::Done, 0,
     false},
    {"DoneWithFailure",
     [] {
         // The connection before it is well formed, but a dump that ended in an error may be
         // incomplete, so the whole answer is refused.
         return Join({SocketMessage(InfoAttribute()), Done(-EINTR)});
     },
     DatagramResult::Malformed, 0, false},
    {"KernelError",
     [] {
         nlmsgerr error{};
         error.error = -EINVAL;
         Bytes payload;
         AppendValue(payload, error);
         return Message(NLMSG_ERROR, payload);
     },
     DatagramResult::Malformed, 0, false},
    {"DumpInterrupted",
     [] { return Message(SOCK_DIAG_BY_FAMILY, Bytes(sizeof(inet_diag_msg)), 0, NLM_F_DUMP_INTR); },
     DatagramResult::Malformed, 0, false},
    {"LengthShorterThanAHeader", [] { return WithLength(SocketMessage(InfoAttribute()), 8); },
     DatagramResult::Malformed, 0, false},
    {"LengthZero", [] { return WithLength(SocketMessage(InfoAttribute()), 0); },
     DatagramResult::Malformed, 0, false},
    {"LengthPastTheDatagram",
     [] { return SocketMessage(InfoAttribute(), kAskedPort, SockDiag::kTcpEstablished, 4); },
     DatagramResult::Malformed, 0, false},
    {"TrailingBytesShorterThanAHeader",
     [] {
         // 12 bytes cannot hold a 16-byte header, so they are ignored and the connection before
         // them stays.
         return Join({SocketMessage(InfoAttribute()), Bytes(12, 0xff)});
     },
     DatagramResult::More, 1, true},
    {"MessageShorterThanASocket", [] { return Message(SOCK_DIAG_BY_FAMILY, Bytes(40, 0)); },
     DatagramResult::More, 0, false},
    {"OtherMessageTypeSkipped",
     [] {
         return Join({Message(NLMSG_NOOP, Bytes(sizeof(inet_diag_msg), 0)),
                      SocketMessage(InfoAttribute())});
     },
     DatagramResult::More, 1, true},
    {"NoAttributes", [] { return SocketMessage(Bytes()); }, DatagramResult::More, 1, false},
    {"InfoOfAnOlderKernel",
     [] { return SocketMessage(InfoAttribute(offsetof(tcp_info, tcpi_bytes_received))); },
     DatagramResult::More, 1, false},
    {"InfoEndingWithTheCounts",
     [] { return SocketMessage(InfoAttribute(offsetof(tcp_info, tcpi_bytes_received) + 8)); },
     DatagramResult::More, 1, true},
    {"InfoAfterAnOddSizedAttribute",
     [] {
         // The first attribute has length 4 + 1 = 5 but takes up 8 bytes. Stepping by 5 instead of
         // 8 would miss the info behind it.
         return SocketMessage(Join({Attribute(INET_DIAG_SHUTDOWN, Bytes(1, 3)), InfoAttribute()}));
     },
     DatagramResult::More, 1, true},
    {"AttributeShorterThanItsHeader",
     [] { return SocketMessage(Attribute(INET_DIAG_INFO, Bytes(8, 0), -10)); },
     DatagramResult::Malformed, 0, false},
    {"AttributePastItsMessage",
     [] {
         // The attribute claims 16 bytes where its message has 12 left. The Done message behind it
         // means those 4 extra bytes exist in the datagram, so the check has to be against the
         // message's end, not the buffer's.
         return Join({SocketMessage(Attribute(INET_DIAG_INFO, Bytes(8, 0), 4)), Done()});
     },
     DatagramResult::Malformed, 0, false},
    {"AttributeCutByItsMessage",
     [] {
         // The reverse case: the attribute's length is right, but the message claims to end 8
         // bytes before it does.
         return Join(
             {SocketMessage(InfoAttribute(), kAskedPort, SockDiag::kTcpEstablished, -8), Done()});
     },
     DatagramResult::Malformed, 0, false},
    {"PortNotAsked",
     [] {
         return Join({SocketMessage(InfoAttribute(), 8081), Done()});
     },
     DatagramResult::Done, 0, false},
    {"Listener",
     [] {
         return Join({SocketMessage(InfoAttribute(), kAskedPort, SockDiag::kTcpListen), Done()});
     },
     DatagramResult::Done, 0, false},
    {"TimeWait",
     [] {
         return Join({SocketMessage(InfoAttribute(), kAskedPort, SockDiag::kTcpTimeWait), Done()});
     },
     DatagramResult::Done, 0, false},
    {"StateOutOfRange",
     [] {
         // 200 is no TCP state and is also too large a shift for a 32- or 64-bit mask of states,
         // so the range has to be checked first.
         return Join({SocketMessage(InfoAttribute(), kAskedPort, 200), Done()});
     },
     DatagramResult::Done, 0, false},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Answers, DiagDatagramTest, testing::ValuesIn(kDiagDatagramCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every cut of a good answer, the way a short read would leave it: never read
// past, never taken as complete.
TEST(SockDiagTest, EveryCutOfAnAnswerIsRejectedOrWaitsForMore)
{
    const Bytes aWhole =
        Join({SocketMessage(InfoAttribute()),
              SocketMessage(InfoAttribute(), 22, SockDiag::kTcpCloseWait), Done()});
    // Starts with the empty datagram and stops one byte short of the whole. A cut inside the final
    // 20-byte Done can leave its 16-byte header intact, but its length still says 20, so it must
    // not count as the end.
    for (size_t nCut = 0; nCut < aWhole.size(); ++nCut) {
        const Bytes aDatagram(aWhole.begin(), aWhole.begin() + std::ptrdiff_t(nCut));
        std::vector<SockDiag::CTcpConnection> aFound;
        const DatagramResult result =
            SockDiag::ParseConnectionsDatagram(aDatagram, kAskedPorts, aFound);
        EXPECT_NE(result, DatagramResult::Done) << "cut at " << nCut;
        EXPECT_LE(aFound.size(), 2u);
    }
    std::vector<SockDiag::CTcpConnection> aFound;
    EXPECT_EQ(SockDiag::ParseConnectionsDatagram(aWhole, kAskedPorts, aFound),
              DatagramResult::Done);
    // The second connection is in close-wait on port 22, so this also shows that states other than
    // established are reported.
    EXPECT_EQ(aFound.size(), 2u);
}

class DiagFamilyTest : public testing::TestWithParam<int>
{
};

// The kernel's own answer: the accepted end of a loopback connection, found
// by its port whether the kernel filters (few ports) or this side does.
TEST_P(DiagFamilyTest, FindsTheAcceptedConnectionByItsLocalPort)
{
    const int nFamily = GetParam();
    if (nFamily == AF_INET6 && !LoopbackTcp::Ipv6Usable())
        GTEST_SKIP() << "no IPv6 loopback here";
    uint16_t nPort = 0;
    const CUniqueFd listener = LoopbackTcp::Listen(nFamily, nPort);
    ASSERT_TRUE(listener.IsValid());
    const CUniqueFd client = LoopbackTcp::Connect(nFamily, nPort);
    ASSERT_TRUE(client.IsValid());
    const CUniqueFd accepted = LoopbackTcp::Accept(listener.Get());
    ASSERT_TRUE(accepted.IsValid());
    // The inode ties the kernel's answer to this very descriptor, so a 0 here would leave nothing
    // to compare with.
    const uint64_t nInode = LoopbackTcp::InodeOf(accepted.Get());
    ASSERT_NE(nInode, 0u);

    // Builds 601 different ports with nPort exactly once, at the end. If nPort were 300, the loop
    // would put 601 in its place and 300 would follow last.
    std::vector<uint16_t> aMany;
    for (uint16_t nOther = 1; nOther <= 600; ++nOther)
        aMany.push_back(nOther == nPort ? 601 : nOther);
    aMany.push_back(nPort);
    // Kept outside the loop so that the cookie from the first read is compared with those of the
    // later ones.
    uint64_t nCookie = 0;
    for (const std::vector<uint16_t> &aPorts :
         {std::vector<uint16_t>{nPort}, std::vector<uint16_t>{1, nPort, 65535}, aMany}) {
        SCOPED_TRACE(testing::Message() << aPorts.size() << " ports asked");
        std::vector<SockDiag::CTcpConnection> aFound;
        ASSERT_TRUE(SockDiag::ReadTcpConnections(nFamily, aPorts, aFound));
        size_t nOurs = 0;
        for (const SockDiag::CTcpConnection &connection : aFound) {
            // Other programs on the machine may have connections on the asked ports, so each
            // result is checked against the request, and those on other ports than nPort are then
            // passed over.
            EXPECT_NE(std::find(aPorts.begin(), aPorts.end(), connection.nLocalPort), aPorts.end());
            EXPECT_TRUE(SockDiag::IsConnectionState(connection.nState));
            if (connection.nLocalPort != nPort)
                continue;
            ++nOurs;
            EXPECT_EQ(connection.nInode, nInode);
            EXPECT_EQ(connection.nState, SockDiag::kTcpEstablished);
            EXPECT_TRUE(connection.bCounted);
            EXPECT_NE(connection.nCookie, 0u);
            // The same socket has the same cookie at every read.
            if (nCookie == 0)
                nCookie = connection.nCookie;
            EXPECT_EQ(connection.nCookie, nCookie);
        }
        // The listener shares the port but is not a connection, and the client has nPort as its
        // remote port, so a count of 2 would mean one of them slipped in.
        EXPECT_EQ(nOurs, 1u) << "only the accepted end has the port as its own";
    }
}

INSTANTIATE_TEST_SUITE_P(Families, DiagFamilyTest, testing::Values(AF_INET, AF_INET6),
                         [](const auto &info) {
                             return std::string(info.param == AF_INET6 ? "V6" : "V4");
                         });

TEST(SockDiagTest, NoPortAsksNothingAndKeepsWhatWasThere)
{
    // One entry is there beforehand, marked with cookie 7, so that clearing, replacing or adding
    // to the list would show.
    std::vector<SockDiag::CTcpConnection> aFound(1);
    aFound[0].nCookie = 7;
    EXPECT_TRUE(SockDiag::ReadTcpConnections(AF_INET, {}, aFound));
    ASSERT_EQ(aFound.size(), 1u);
    EXPECT_EQ(aFound[0].nCookie, 7u);
}

} // namespace
