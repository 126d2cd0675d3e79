// The private folder of the report sockets taken away while a connect waits for
// its login: the connect ends without the chosen port, and the next connect
// makes the folder again.
#include "FaultSupport.h"
#include "HoldingHelper.h"
#include "e2e/E2EFixture.h"
#include "engine/SessionJobs.h"
#include "engine/WorkerPool.h"
#include "platform/RuntimePaths.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

class FaultReportFolderTest : public CE2EFixture
{
};

TEST_F(FaultReportFolderTest, ConnectEndsWithoutThePortAndTheNextOneMakesTheFolderAgain)
{
    const CHoldingHelper helper(home.Root(), "report passphrase");
    ASSERT_TRUE(helper.IsValid());
    UseKeyWithPassphrase("report passphrase");
    ASSERT_FALSE(HasFatalFailure());
    SetPasswordHelper(helper.Path());
    helper.Hold();
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    _TUNDATA *pTunnel = AddTunnel(pServer, FWD_LOCAL, 0, sshd->Port());

    CWorkerPool pool;
    ASSERT_TRUE(pool.StartJob(DoConnect, pServer, true));
    ASSERT_TRUE(WaitFor([&] { return helper.WasAsked(); })) << "the login was not reached";
    const QString strFolder = RuntimePaths::RuntimeDir();
    ASSERT_EQ(RuntimeFiles().size(), 1) << "the report socket";
    ASSERT_TRUE(QDir(strFolder).removeRecursively());
    helper.Release();
    ASSERT_TRUE(WaitFor([&] { return !pool.IsAnyJobRunning(); })) << "the connect hangs";

    // Connected, but the port stays unknown to the entry; the console names it.
    EXPECT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    EXPECT_EQ(pTunnel->nTunnelPort.load(), 0u);
    EXPECT_EQ(pTunnel->dwState.load(), TUNF_AUTOPORT | TUNF_TEXTSTALE | ST_FAILED)
        << "a forward without a known port shows failed";
    EXPECT_TRUE(ConsoleOf(pServer).WaitFor("could not be reported"))
        << qPrintable(ConsoleOf(pServer).Text());
    EXPECT_FALSE(QFileInfo::exists(strFolder)) << "nothing was left in its place";
    Disconnect(pServer);

    // The next connect makes the folder again, private, and learns the port.
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    const QFileInfo folder(strFolder);
    EXPECT_TRUE(folder.isDir());
    struct stat st
    {
    };
    EXPECT_EQ(::stat(qPrintable(strFolder), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const uint16_t nPort = uint16_t(pTunnel->nTunnelPort.load());
    EXPECT_NE(nPort, 0);
    EXPECT_TRUE(AcceptsConnections(nPort));
    Disconnect(pServer);
    pool.Teardown();
    EXPECT_EQ(RuntimeFiles(), QStringList());
}

} // namespace
