/*
 * Checks ChooseFreePort against real sockets of the test process. For a loopback port the test
 * first makes sure that nobody listens, then opens listeners family by family and asks
 * CProcListeners after each step, so the port must count as served only once all of its families
 * are. Listen opens the sockets and the test closes them, after which the port must be unserved
 * again. The other tests cover the wildcard address and a name that does not resolve.
 */
#include "sshclient/FreePort.h"

#include "platform/ProcListeners.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds and listens on port on every family of nFamilies, as ssh would.
std::vector<int> Listen(uint16_t nPort, unsigned nFamilies)
{
    // The caller owns the returned descriptors and must close them.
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
        // Keeps this socket to IPv6 alone, so that it stands for one family.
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

// What the adapter asks before it reports a chosen port.
bool ListensOn(const CFreePort &port)
{
    // Reads the listeners anew on each call, so sockets opened or closed since the last one count.
    // The process asked about is the test itself, which holds them.
    return CProcListeners::Read().ListensInFamilies(port.nPort, ::getpid(), port.nFamilies);
}

TEST(FreePortTest, ChosenLoopbackPortIsFreeAndSeenOnceListenedOn)
{
    const CFreePort port = ChooseFreePort("");
    ASSERT_NE(port.nPort, 0);
    // IPv4 is required but IPv6 is not, so the test also runs where loopback has no IPv6.
    ASSERT_TRUE(port.nFamilies & kFamilyV4);
    EXPECT_FALSE(ListensOn(port));

    std::vector<int> aFds = Listen(port.nPort, port.nFamilies & kFamilyV4);
    if (port.nFamilies & kFamilyV6) {
        EXPECT_FALSE(ListensOn(port)) << "a listener in one family of two is not enough";
        const std::vector<int> aMore = Listen(port.nPort, kFamilyV6);
        aFds.insert(aFds.end(), aMore.begin(), aMore.end());
    }
    EXPECT_TRUE(ListensOn(port));
    for (int fd : aFds)
        ::close(fd);
    EXPECT_FALSE(ListensOn(port));
}

TEST(FreePortTest, WildcardPortIsFreeOnEveryInterface)
{
    const CFreePort port = ChooseFreePort("*");
    ASSERT_NE(port.nPort, 0);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The address stays zero, which is INADDR_ANY, so bind fails if the port is taken on any IPv4
    // interface.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port.nPort);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST(FreePortTest, UnknownListenAddressGivesNoPort)
{
    // Names under .invalid are reserved and never resolve; port 0 reports the failure.
    EXPECT_EQ(ChooseFreePort("no-such-host.invalid").nPort, 0);
}

} // namespace
