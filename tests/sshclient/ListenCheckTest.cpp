/*
 * Checks how listening sockets are found, first on a fixed text in the format of /proc/net/tcp and
 * then on real sockets. ListeningInodes picks the inodes of listeners on a port out of such a
 * text. ListensOn answers for a process, a port and a set of families, and is asked before, during
 * and after the test process listens on a port from ChooseFreePort. The last two tests are about
 * ChooseFreePort alone.
 */
#include "sshclient/ListenCheck.h"
#include "sshclient/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kProcNetTcp[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "12345 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 "
    "23456 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "34567 1 0000000000000000 100 0 0 10 0\n";

TEST(ListenCheckTest, FindsOnlyListeningSocketsOfThePort)
{
    // Row 1 has the same local port but state 01, so its inode 23456 must not appear.
    EXPECT_EQ(ListeningInodes(kProcNetTcp, 8080), std::set<uint64_t>{12345});
    EXPECT_EQ(ListeningInodes(kProcNetTcp, 22), std::set<uint64_t>{34567});
    // Port 50000 stands only in the remote column of row 1.
    EXPECT_TRUE(ListeningInodes(kProcNetTcp, 50000).empty()) << "a connected socket is no listener";
    // Lines that are empty, cut short or no table rows at all give an empty set.
    EXPECT_TRUE(ListeningInodes("garbage\n\n1: x", 8080).empty());
}

// Binds and listens on port on every family of nFamilies, as ssh would.
std::vector<int> Listen(uint16_t nPort, unsigned nFamilies)
{
    // One descriptor per family asked for, IPv4 first; closing them is up to the caller.
    std::vector<int> aFds;
    if (nFamilies & kFamilyV4) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(nPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd, 1), 0);
        aFds.push_back(fd);
    }
    if (nFamilies & kFamilyV6) {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int nOn = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &nOn, sizeof nOn);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(nPort);
        addr.sin6_addr = in6addr_loopback;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd, 1), 0);
        aFds.push_back(fd);
    }
    return aFds;
}

TEST(ListenCheckTest, ChosenLoopbackPortIsFreeAndSeenOnceListenedOn)
{
    const CFreePort port = ChooseFreePort("");
    ASSERT_NE(port.nPort, 0);
    ASSERT_TRUE(port.nFamilies & kFamilyV4);
    EXPECT_FALSE(ListensOn(::getpid(), port.nPort, port.nFamilies));

    // IPv4 alone comes first, so that a port chosen for both families can be seen half served.
    std::vector<int> aFds = Listen(port.nPort, port.nFamilies & kFamilyV4);
    if (port.nFamilies & kFamilyV6) {
        EXPECT_FALSE(ListensOn(::getpid(), port.nPort, port.nFamilies))
            << "a listener in one family of two is not enough";
        const std::vector<int> aMore = Listen(port.nPort, kFamilyV6);
        aFds.insert(aFds.end(), aMore.begin(), aMore.end());
    }
    EXPECT_TRUE(ListensOn(::getpid(), port.nPort, port.nFamilies));
    for (int fd : aFds)
        ::close(fd);
    // With the descriptors closed the same question must turn false again, so the answer follows
    // the present state.
    EXPECT_FALSE(ListensOn(::getpid(), port.nPort, port.nFamilies));
}

TEST(ListenCheckTest, WildcardPortIsFreeOnEveryInterface)
{
    const CFreePort port = ChooseFreePort("*");
    ASSERT_NE(port.nPort, 0);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A zeroed address means all IPv4 interfaces; a socket bound to this port on just one of them
    // would make bind fail.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port.nPort);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST(ListenCheckTest, UnknownListenAddressGivesNoPort)
{
    EXPECT_EQ(ChooseFreePort("no-such-host.invalid").nPort, 0);
}

} // namespace
