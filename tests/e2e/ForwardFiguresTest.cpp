// The live figures of a forward, through the real chain: the connections that
// programs open on the forward's port, and the bytes through them.
#include "E2EFixture.h"
#include "LoopbackService.h"
#include "engine/TrafficMeter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// A connection of a program to the forward's port on 127.0.0.1.
CUniqueFd FiguresConnect(uint16_t nPort)
{
    CUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd.IsValid() || ::connect(fd.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return {};
    return fd;
}

// Sends nCount bytes and reads the echo of them back.
bool FiguresEcho(int fd, size_t nCount)
{
    const std::string strOut(nCount, 'v');
    size_t nSent = 0;
    while (nSent < nCount) {
        const ssize_t n = ::send(fd, strOut.data() + nSent, nCount - nSent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        nSent += size_t(n);
    }
    size_t nBack = 0;
    char buffer[4096];
    while (nBack < nCount) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        nBack += size_t(n);
    }
    return true;
}

// The meter reads at most once a second: a look after that shows what is now.
CTrafficMeter::CFigures FiguresAfterASecond(CTrafficMeter &meter, const _TUNDATA *pForward)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(CTrafficMeter::kMinReadIntervalMs + 100));
    return meter.Figures(pForward);
}

class ForwardFiguresTest : public CE2EFixture
{
};

TEST_F(ForwardFiguresTest, BytesThroughAForwardAreCountedAndConnectionsRiseAndFall)
{
    CLoopbackService service;
    ASSERT_TRUE(service.Start());
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    _TUNDATA *pLocal = AddTunnel(pServer, FWD_LOCAL, 0, service.Port());
    _TUNDATA *pRemote = AddTunnel(pServer, FWD_REMOTE, FreeLoopbackPort(), service.Port());
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    const auto nPort = static_cast<uint16_t>(pLocal->nTunnelPort.load());
    ASSERT_NE(nPort, 0);

    CTrafficMeter meter;
    CTrafficMeter::CFigures figures = meter.Figures(pLocal);
    EXPECT_TRUE(figures.bCounted);
    EXPECT_EQ(figures.nOpen, 0u);
    EXPECT_EQ(figures.nBytesSent + figures.nBytesReceived, 0u);
    // A remote forward's connections are made on the server: not counted here.
    EXPECT_FALSE(meter.Figures(pRemote).bCounted);

    constexpr size_t kBytes = 20000;
    CUniqueFd first = FiguresConnect(nPort);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(FiguresEcho(first.Get(), kBytes));
    CUniqueFd second = FiguresConnect(nPort);
    ASSERT_TRUE(second.IsValid());
    figures = FiguresAfterASecond(meter, pLocal);
    EXPECT_EQ(figures.nOpen, 2u);
    // The payload both ways; TCP's own framing is not counted.
    EXPECT_EQ(figures.nBytesReceived, kBytes);
    EXPECT_EQ(figures.nBytesSent, kBytes);

    first.Reset();
    figures = FiguresAfterASecond(meter, pLocal);
    EXPECT_EQ(figures.nOpen, 1u);
    EXPECT_EQ(figures.nBytesReceived, kBytes) << "a closed connection keeps its bytes";
    second.Reset();
    unsigned nOpen = 1;
    for (int nTry = 0; nTry < 10 && nOpen != 0; ++nTry)
        nOpen = FiguresAfterASecond(meter, pLocal).nOpen;
    EXPECT_EQ(nOpen, 0u);

    Disconnect(pServer);
    EXPECT_FALSE(meter.Figures(pLocal).bCounted) << "a forward of a server that is down";
}

} // namespace
