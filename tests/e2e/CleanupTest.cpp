// What a disconnect must leave: nothing of the clients.
#include "E2EFixture.h"
#include "LoopbackService.h"
#include "ProcessTree.h"
#include "engine/SshSession.h"

namespace {

class CleanupTest : public CE2EFixture
{
};

// Everything is recorded while the connections are up (process ids, ports, files) and looked for
// again after the disconnect.
TEST_F(CleanupTest, DisconnectLeavesNoProcessListenerSocketOrConfiguration)
{
    CLoopbackService service;
    ASSERT_TRUE(service.Start());
    CLoopbackSshd *pSecond = StartMoreSshd();
    ASSERT_TRUE(pSecond);
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    _TUNDATA *pTunnel = AddTunnel(pServer, FWD_LOCAL, 0, service.Port());
    _TUNDATA *pChained = AddChained(pServer, kUser, pSecond->Port());
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED);
    ASSERT_EQ(pChained->GetState(), ST_CONNECTED);

    std::vector<pid_t> aClients = ClientProcesses();
    ASSERT_GE(aClients.size(), 4u) << "two adapters and their two ssh";
    // Both entries were added with listening port 0, so the real numbers are known only once
    // connected. They are copied here to be tried again afterwards.
    const std::vector<uint16_t> aPorts{uint16_t(pTunnel->nTunnelPort.load()),
                                       uint16_t(pChained->nTunnelPort.load())};
    // The listeners must be seen to answer now, or their silence after the disconnect would prove
    // nothing.
    for (uint16_t nPort : aPorts)
        ASSERT_TRUE(AcceptsConnections(nPort));
    // Velmora's own configuration files are gone once the logins are proven; the
    // adapters' private copies live as long as their clients.
    EXPECT_EQ(TemporaryFiles().filter(QStringLiteral("cfg")), QStringList());
    EXPECT_EQ(TemporaryFiles().filter(QStringLiteral("velmora-ssh-")).size(), 2);

    // Disconnecting the root entry has to take down the server and the chained server below it.
    Disconnect(internet);
    EXPECT_EQ(pServer->GetState(), ST_DISCONNECTED);
    EXPECT_EQ(pChained->GetState(), ST_DISCONNECTED);
    for (pid_t pid : aClients)
        EXPECT_FALSE(ProcessTree::Exists(pid)) << ProcessTree::Comm(pid) << " " << pid;
    // Called without a waiting time, this looks just once: the clients must be gone by the time
    // Disconnect returns.
    EXPECT_TRUE(ClientProcesses().empty());
    for (uint16_t nPort : aPorts)
        EXPECT_FALSE(AcceptsConnections(nPort)) << nPort;
    EXPECT_EQ(TemporaryFiles(), QStringList());
    EXPECT_EQ(RuntimeFiles(), QStringList());
}

} // namespace
