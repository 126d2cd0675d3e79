// A second job reaches a server while its connect holds the session lock and the
// login waits for a password: a disconnect-all, a disconnect of the server that
// carries the forward, and a connect-all. The second job waits for the lock and
// then finds the connect's work complete: one report channel, opened and closed
// once, ports that match the client, and no job or client left hanging.
#include "FaultSupport.h"
#include "HoldingHelper.h"
#include "e2e/E2EFixture.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "engine/WorkerPool.h"

#include <chrono>
#include <thread>

namespace {

enum class ERacer
{
    DisconnectAll,
    DisconnectParent, // the server whose forward lets the client choose its port
    ConnectAll,
};

struct CRaceCase
{
    const char *pszName;
    ERacer racer;
};

void PrintTo(const CRaceCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CRaceCase kRaceCases[] = {
    {"DisconnectAll", ERacer::DisconnectAll},
    {"DisconnectParent", ERacer::DisconnectParent},
    {"ConnectAll", ERacer::ConnectAll},
};

class FaultJobRaceTest : public CE2EFixture, public testing::WithParamInterface<CRaceCase>
{
protected:
    // ssh's login waits for the helper until Release.
    void HoldLogins(const CHoldingHelper &helper)
    {
        ASSERT_TRUE(helper.IsValid());
        UseKeyWithPassphrase("race passphrase");
        ASSERT_FALSE(HasFatalFailure());
        SetPasswordHelper(helper.Path());
        helper.Hold();
    }
};

TEST_P(FaultJobRaceTest, SecondJobWaitsForTheConnectAndFindsItsWorkComplete)
{
    const CRaceCase &row = GetParam();
    const CHoldingHelper helper(home.Root(), "race passphrase");
    HoldLogins(helper);
    ASSERT_FALSE(HasFatalFailure());
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    _TUNDATA *pTunnel = AddTunnel(pServer, FWD_LOCAL, 0, sshd->Port());
    auto *pSession = static_cast<CSshSession *>(pServer->pSession.get());

    CWorkerPool pool;
    ASSERT_TRUE(pool.StartJob(DoConnect, pServer, true));
    ASSERT_TRUE(WaitFor([&] { return helper.WasAsked(); })) << "the login was not reached";
    ASSERT_EQ(RuntimeFiles().size(), 1) << "the report channel is open";

    switch (row.racer) {
    case ERacer::DisconnectAll:
        ASSERT_TRUE(pool.StartJob(DoDisconnect, internet, false));
        break;
    case ERacer::DisconnectParent:
        ASSERT_TRUE(pool.StartJob(DoDisconnect, pServer, false));
        break;
    case ERacer::ConnectAll:
        ASSERT_TRUE(pool.StartJob(DoConnect, internet, true));
        break;
    }
    // The second job runs up to the session lock and waits there; only then does
    // the login go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pool.WorkerCount(), 2u);
    helper.Release();
    ASSERT_TRUE(WaitFor([&] { return !pool.IsAnyJobRunning(); })) << "a job hangs";

    const QString strConsole = ConsoleOf(pServer).Text();
    SCOPED_TRACE(strConsole.toStdString());
    EXPECT_EQ(internet->GetState(), ST_IDLE);
    EXPECT_EQ(RuntimeFiles(), QStringList()) << "the report channel is closed";
    if (row.racer == ERacer::ConnectAll) {
        // Found connected: no second client, and the port the client chose listens.
        EXPECT_EQ(pServer->GetState(), ST_CONNECTED);
        EXPECT_TRUE(pSession->HasLiveChild());
        EXPECT_EQ(ClientProcesses().size(), 2u) << "one adapter with one ssh";
        const uint16_t nPort = uint16_t(pTunnel->nTunnelPort.load());
        EXPECT_NE(nPort, 0);
        EXPECT_TRUE(AcceptsConnections(nPort));
        Disconnect(pServer);
    } else {
        // Stopped after the connect, and no port shown that nothing listens on.
        EXPECT_EQ(pServer->GetState(), ST_DISCONNECTED);
        EXPECT_FALSE(pSession->HasChild());
        EXPECT_TRUE(strConsole.endsWith("Closed\r\n"));
        EXPECT_EQ(pTunnel->nTunnelPort.load(), 0u);
        EXPECT_EQ(pTunnel->dwState.load(), TUNF_AUTOPORT | TUNF_TEXTSTALE);
    }
    EXPECT_TRUE(ClientProcesses(10000).empty());

    // The server connects again, with a port that listens.
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    const uint16_t nPort = uint16_t(pTunnel->nTunnelPort.load());
    EXPECT_NE(nPort, 0);
    EXPECT_TRUE(AcceptsConnections(nPort));
    Disconnect(pServer);
    pool.Teardown();
    EXPECT_EQ(RuntimeFiles(), QStringList());
    EXPECT_EQ(TemporaryFiles(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultJobRaceTest, testing::ValuesIn(kRaceCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
