// A temporary folder that refuses new files: the connect that needs one fails
// with a line that says so, and nothing else is hurt.
#include "FaultSupport.h"
#include "ReadOnlyFolder.h"
#include "e2e/E2EFixture.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"

#include <QDir>

#include <cstdlib>

namespace {

class FaultTempFolderTest : public CE2EFixture
{
};

TEST_F(FaultTempFolderTest, ConnectFailsWithOneLineAndWorksOnceTheFolderIsWritable)
{
    _TUNDATA *pConnected = AddServer(kUser, sshd->Port());
    Connect(pConnected);
    ASSERT_EQ(pConnected->GetState(), ST_CONNECTED);
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    _TUNDATA *pSecond = AddServer(kUser, sshd->Port());

    const QByteArray strWritable = qgetenv("TMPDIR");
    CReadOnlyFolder folder(home.Root() + "/read-only-tmp");
    QString strWhy;
    if (!folder.IsReadOnly(&strWhy))
        GTEST_SKIP() << qPrintable(strWhy);
    // Connect-all: each server that needs a connect fails with its own line.
    setenv("TMPDIR", qPrintable(folder.Path()), 1);
    Connect(internet);
    setenv("TMPDIR", strWritable.constData(), 1);
    for (_TUNDATA *p : {pServer, pSecond}) {
        EXPECT_EQ(p->GetState(), ST_FAILED);
        const QString strText = ConsoleOf(p).Text();
        EXPECT_EQ(strText.count("\r\n"), 1) << qPrintable(strText);
        EXPECT_TRUE(strText.startsWith("Cannot write the ssh configuration file: "))
            << qPrintable(strText);
        EXPECT_FALSE(static_cast<CSshSession *>(p->pSession.get())->HasChild());
    }

    // The server that was connected stays so, and its keep-alive still works.
    DoTest(nullptr, internet);
    EXPECT_EQ(pConnected->GetState(), ST_CONNECTED);
    EXPECT_TRUE(ConsoleOf(pConnected).Text().endsWith("Tested\r\n"));

    // Writable again, the same connect works.
    folder.MakeWritable();
    setenv("TMPDIR", qPrintable(folder.Path()), 1);
    Connect(internet);
    setenv("TMPDIR", strWritable.constData(), 1);
    for (_TUNDATA *p : {pServer, pSecond})
        EXPECT_EQ(p->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(p).Text());
    Disconnect(internet);
    EXPECT_EQ(QDir(folder.Path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

} // namespace
