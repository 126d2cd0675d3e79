// The user's own ssh configuration under Velmora: a key and a jump host named
// only there are used, and nothing there changes the forwards Velmora asks for.
#include "e2e/E2EFixture.h"
#include "e2e/LoopbackService.h"
#include "e2e/ProcessTree.h"
#include "e2e/SshKeys.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace {

bool WriteText(const std::string &strPath, const std::string &strText)
{
    QFile file(QString::fromStdString(strPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(strText.data(), qint64(strText.size())) == qint64(strText.size());
}

} // namespace

// A server that lets the running user in only with a key that the user's
// configuration file names (the fixture's own key is not authorized there),
// and plain OpenSSH behind the adapter, so that no key reaches ssh any other way.
class UserConfigLoginTest : public CE2EFixture
{
protected:
    void SetUp() override
    {
        CE2EFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_strBankKey = FixtureDir() + "/bank_key";
        ASSERT_TRUE(SshKeys::Generate(m_strBankKey));
        const std::string strDir = FixtureDir() + "/bank-sshd";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(strDir)));
        m_pBank = std::make_unique<CLoopbackSshd>(strDir);
        std::string strWhy;
        ASSERT_TRUE(m_pBank->Start({}, &strWhy)) << strWhy;
        ASSERT_TRUE(m_pBank->Authorize(CLoopbackSshd::RunningUser(), m_strBankKey + ".pub"));
        setenv("VELMORA_OPENSSH", SshKeys::OpenSshClient().c_str(), 1);
        m_strUserConfig = FixtureDir() + "/user_config";
        setenv("VELMORA_SSH_USER_CONFIG", m_strUserConfig.c_str(), 1);
        setenv("VELMORA_SSH_SYSTEM_CONFIG", "none", 1);
        ASSERT_TRUE(m_service.Start());
    }

    void TearDown() override
    {
        // ssh's jump host client outlives ssh by a moment; this process, the
        // reaper of orphans, takes its exit before the fixture looks for leftovers.
        if (internet) {
            Disconnect(internet);
            std::vector<pid_t> aSsh = ProcessTree::Descendants(::getpid());
            std::erase_if(aSsh, [](pid_t pid) { return ProcessTree::Comm(pid) != "ssh"; });
            ProcessTree::ReapAll(aSsh, 3000);
        }
        CE2EFixture::TearDown();
        if (m_pBank)
            m_pBank->Stop();
        m_service.Stop();
        unsetenv("VELMORA_SSH_USER_CONFIG");
        unsetenv("VELMORA_SSH_SYSTEM_CONFIG");
    }

    // Host keys go to a file of the test, never to the account's known_hosts.
    std::string KnownHostsLines() const
    {
        return "Host *\n  UserKnownHostsFile " + FixtureDir() +
               "/known_hosts\n  StrictHostKeyChecking accept-new\n";
    }

    std::string m_strBankKey;
    std::string m_strUserConfig;
    std::unique_ptr<CLoopbackSshd> m_pBank;
    CLoopbackService m_service;
};

// Besides the key, the file tries everything that could take the connection
// or its forwards away from Velmora: a forward of its own, cleared forwards,
// a shared master connection, a remote and a local command, a forked ssh.
TEST_F(UserConfigLoginTest, KeyFromUserFileLogsInAndVelmoraKeepsItsForwards)
{
    const uint16_t nStrayPort = FreeLoopbackPort();
    ASSERT_TRUE(WriteText(m_strUserConfig,
                          KnownHostsLines() + "  LocalForward " + std::to_string(nStrayPort) +
                              " 127.0.0.1:" + std::to_string(m_service.Port()) +
                              "\n  ClearAllForwardings yes\n  ExitOnForwardFailure yes\n"
                              "  ControlMaster yes\n  ControlPath " +
                              FixtureDir() +
                              "/cm-%C\n  ControlPersist yes\n  RemoteCommand false\n"
                              "  PermitLocalCommand yes\n  LocalCommand echo stray output\n"
                              "  ForkAfterAuthentication yes\n  StdinNull yes\n  GatewayPorts yes\n"
                              "Host 127.0.0.1\n  IdentityFile " +
                              m_strBankKey + "\n  IdentitiesOnly yes\n  BatchMode yes\n"));

    _TUNDATA *pServer =
        AddServer(QString::fromStdString(CLoopbackSshd::RunningUser()), m_pBank->Port());
    _TUNDATA *pTunnel = AddTunnel(pServer, FWD_LOCAL, 0, m_service.Port());
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    EXPECT_NE(m_pBank->Log().find("Accepted publickey for"), std::string::npos);
    ASSERT_NE(pTunnel->nTunnelPort.load(), 0u);
    EXPECT_EQ(EchoThrough(uint16_t(pTunnel->nTunnelPort.load()), "through the tunnel"),
              "through the tunnel");
    EXPECT_FALSE(AcceptsConnections(nStrayPort)) << "the user's file added a forward";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(FixtureDir() + "/cm-")))
        << "a master connection was made";
    EXPECT_TRUE(QDir(QString::fromStdString(FixtureDir()))
                    .entryList({QStringLiteral("cm-*")}, QDir::System | QDir::Files)
                    .isEmpty());
}

// The jump host comes from the user's file too: the server's name there has a
// ProxyJump to an alias that only the file defines.
TEST_F(UserConfigLoginTest, ProxyJumpFromUserFileIsUsed)
{
    ASSERT_TRUE(WriteText(m_strUserConfig,
                          KnownHostsLines() + "Host 127.0.0.1\n  IdentityFile " + m_strBankKey +
                              "\n  IdentitiesOnly yes\n  ProxyJump velmora-test-jump\n"
                              "Host velmora-test-jump\n  HostName 127.0.0.1\n  Port " +
                              std::to_string(sshd->Port()) + "\n  User " +
                              CLoopbackSshd::RunningUser() + "\n  IdentityFile " + ClientKey() +
                              "\n  IdentitiesOnly yes\n"));

    _TUNDATA *pServer =
        AddServer(QString::fromStdString(CLoopbackSshd::RunningUser()), m_pBank->Port());
    _TUNDATA *pTunnel = AddTunnel(pServer, FWD_LOCAL, 0, m_service.Port());
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    // The jump host saw the login and was asked for a channel to the server.
    EXPECT_NE(sshd->Log().find("Accepted publickey for"), std::string::npos) << sshd->Log();
    EXPECT_NE(m_pBank->Log().find("Accepted publickey for"), std::string::npos);
    EXPECT_EQ(EchoThrough(uint16_t(pTunnel->nTunnelPort.load()), "over the jump host"),
              "over the jump host");
}
