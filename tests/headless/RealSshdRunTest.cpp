// `velmora --headless` against OpenSSH's sshd on 127.0.0.1, through velmora-ssh
// and OpenSSH's ssh: a server with a tunnel, and a server chained behind it on a
// port the client chooses. Skipped where sshd cannot run.
#include "HeadlessHome.h"
#include "HeadlessProcess.h"
#include "KeyedSshd.h"
#include "LoopbackSshd.h"
#include "TunBytes.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <memory>

namespace {

using namespace TunBytes;

struct RealRun
{
    const char *pszName;
    bool bExitAfterConnect; // else runs until SIGTERM
};

// Rows are named by their test names; ctest shows this instead of their bytes.
void PrintTo(const RealRun &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class RealSshdRunTest : public testing::TestWithParam<RealRun>
{
protected:
    void SetUp() override
    {
        if (const std::string strWhy = CLoopbackSshd::Unavailable(); !strWhy.empty())
            GTEST_SKIP() << "OpenSSH's sshd cannot run here: " << strWhy;
        CHeadlessProcess::BecomeReaper();
        std::string strWhy;
        sshd = StartKeyedSshd(home, &strWhy);
        ASSERT_TRUE(sshd) << strWhy;
    }

    void TearDown() override
    {
        if (sshd && HasFailure())
            std::cerr << "--- sshd log\n" << sshd->Log() << "\n";
        if (sshd)
            sshd->Stop();
    }

    CHeadlessHome home;
    std::unique_ptr<CLoopbackSshd> sshd;
};

TEST_P(RealSshdRunTest, ConnectsAndEndsEveryClient)
{
    const QString strUser = QString::fromStdString(CLoopbackSshd::RunningUser());
    const uint32_t nPort = sshd->Port();
    TunRecord server = Server(strUser, "127.0.0.1",
                              {LocalTunnel(0, "127.0.0.1", nPort, true),
                               Chained(strUser, "127.0.0.1", 0)}); // chosen by the client
    server.nPort = nPort;
    server.aChildren[1].nPort = nPort;
    const QString strFile = home.WriteFile("real.tun", File(Internet({server})));
    const QString strServer = QStringLiteral("%1@127.0.0.1:%2").arg(strUser).arg(nPort);
    // The chained server's text carries the port its parent's client chose.
    const QRegularExpression chainedConnected(
        QStringLiteral("^L[1-9][0-9]*:%1: connected$")
            .arg(QRegularExpression::escape(strUser + "@127.0.0.1:" + QString::number(nPort))));

    CHeadlessProcess velmora;
    if (GetParam().bExitAfterConnect) {
        ASSERT_TRUE(velmora.Run(home, {"--headless", "--exit-after-connect", strFile}));
    } else {
        velmora.Start(home, {"--headless", strFile});
        ASSERT_TRUE(velmora.WaitForLine(strServer + ": connected", 30000));
        ASSERT_TRUE(velmora.WaitForMatch(chainedConnected, 30000));
        velmora.Signal(SIGTERM);
        ASSERT_TRUE(velmora.WaitForExit());
    }
    const QStringList aLines = velmora.Lines();
    SCOPED_TRACE(
        ("stdout:\n" + aLines.join('\n') + "\nstderr:\n" + velmora.ErrorText()).toStdString());
    EXPECT_EQ(velmora.ExitCode(), 0);
    EXPECT_TRUE(aLines.contains(strServer + ": connected"));
    EXPECT_GE(aLines.indexOf(chainedConnected), 0);
    EXPECT_EQ(velmora.LastStateOf(strServer), "disconnected");
    EXPECT_TRUE(aLines.contains("[" + strServer + "] Closed"));
    // velmora-ssh, ssh and the password helper are all gone with the program.
    EXPECT_TRUE(CHeadlessProcess::Leftovers({sshd->Pid()}).empty());
    EXPECT_TRUE(home.TemporaryFiles().isEmpty()) << home.TemporaryFiles().join(' ').toStdString();
}

const RealRun kRealRuns[] = {
    {"ExitAfterConnect", true},
    {"UntilSigterm", false},
};

INSTANTIATE_TEST_SUITE_P(E2E, RealSshdRunTest, testing::ValuesIn(kRealRuns),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
