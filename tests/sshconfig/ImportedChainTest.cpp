// A chain imported from a ProxyJump carries traffic under Velmora: the jump
// host becomes the server, the target the chained server behind its forward.
#include "TreeDump.h"
#include "e2e/E2EFixture.h"
#include "e2e/LoopbackService.h"
#include "sshconfig/SshConfigImport.h"

#include <QFile>

#include <cstdlib>

// Unsets both configuration variables after each test, so that later tests in the same process
// don't inherit them.
class ImportedChainTest : public CE2EFixture
{
protected:
    void TearDown() override
    {
        // The fixture tears down first, while the variables still hold, so its own cleanup runs
        // under the settings the test ran with.
        CE2EFixture::TearDown();
        unsetenv("VELMORA_SSH_USER_CONFIG");
        unsetenv("VELMORA_SSH_SYSTEM_CONFIG");
    }
};

TEST_F(ImportedChainTest, ChainedServerFromProxyJumpCarriesTraffic)
{
    // The account's own ssh files stay out of the connections.
    setenv("VELMORA_SSH_USER_CONFIG", "none", 1);
    setenv("VELMORA_SSH_SYSTEM_CONFIG", "none", 1);
    // A second sshd next to the fixture's own: sshd plays the gate and this one the target, told
    // apart by port alone because both listen on 127.0.0.1.
    CLoopbackSshd *pTarget = StartMoreSshd();
    ASSERT_TRUE(pTarget);
    CLoopbackService service;
    ASSERT_TRUE(service.Start());
    const std::string strUser = CLoopbackSshd::RunningUser();
    // The forward needs a fixed port in the file, since the echo at the end connects to exactly
    // this one.
    const uint16_t nListen = FreeLoopbackPort();
    const std::string strConfig = FixtureDir() + "/imported_config";
    {
        // The inner scope ends the file object's life, which flushes and closes it before the
        // import reads the path.
        QFile file(QString::fromStdString(strConfig));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("Host target\n  HostName 127.0.0.1\n  Port " + std::to_string(pTarget->Port()) +
                    "\n  User " + strUser + "\n  ProxyJump gate\n  LocalForward " +
                    std::to_string(nListen) + " 127.0.0.1:" + std::to_string(service.Port()) +
                    "\nHost gate\n  HostName 127.0.0.1\n  Port " + std::to_string(sshd->Port()) +
                    "\n  User " + strUser + "\n")
                       .c_str());
    }
    CSshConfigSummary summary;
    QString strError;
    ASSERT_TRUE(ImportSshConfig(QString::fromStdString(strConfig), model, summary, &strError))
        << qPrintable(strError);
    // Two Host blocks must give a single top entry: gate appears as the target's parent and not a
    // second time beside it.
    ASSERT_EQ(internet->aChildren.size(), 1u) << TreeDump(model);
    _TUNDATA *pGate = internet->aChildren.front();
    ASSERT_EQ(pGate->nType, TUN_SERVER);
    ASSERT_EQ(pGate->aChildren.size(), 1u) << TreeDump(model);
    _TUNDATA *pTargetEntry = pGate->aChildren.front();
    ASSERT_EQ(pTargetEntry->nType, TUN_CHAINED);
    EXPECT_EQ(pTargetEntry->nPort, pTarget->Port());
    AddSession(pGate);
    AddSession(pTargetEntry);
    // The chained server's host key is checked under its name and port.
    TrustHostKey(pTarget->Port(), pTarget->HostKey());

    // The gate has to be connected first, because the chained server is reached through its
    // forward.
    Connect(pGate);
    ASSERT_EQ(pGate->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pGate).Text());
    Connect(pTargetEntry);
    ASSERT_EQ(pTargetEntry->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pTargetEntry).Text());
    // This is the target's own log, so the line proves a login at the far end and not just at the
    // gate.
    EXPECT_NE(pTarget->Log().find("Accepted publickey for"), std::string::npos);
    EXPECT_EQ(EchoThrough(nListen, "through the imported chain"), "through the imported chain");
}
