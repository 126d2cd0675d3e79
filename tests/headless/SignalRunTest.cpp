// `velmora --headless` running until a signal: disconnect-all, exit 0, and no
// client left behind; keep-alive and reconnects while it runs.
#include "HeadlessHome.h"
#include "HeadlessProcess.h"
#include "LoopbackSshd.h"
#include "TunBytes.h"

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

using namespace TunBytes;

// bob@gamma goes through a port of ann@alpha's client: a free one, since other
// runs may go on beside this one.
QByteArray TwoServersOneChained(uint32_t nGammaPort)
{
    return File(Internet(
        {Server("ann", "alpha", {Chained("bob", "gamma", nGammaPort)}), Server("cy", "beta")}));
}

struct SignalRun
{
    const char *pszName;
    int nSignal;
    // beta's client: logs in, or hangs before its login (and ignores SIGTERM).
    bool bBetaHangs;
};

// Rows are named by their test names; ctest shows this instead of their bytes.
void PrintTo(const SignalRun &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SignalRunTest : public testing::TestWithParam<SignalRun>
{
};

TEST_P(SignalRunTest, DisconnectsEveryServerAndLeavesNoProcess)
{
    const SignalRun &run = GetParam();
    CHeadlessHome home;
    // alpha's client holds the forward that gamma is reached through.
    home.WriteScript("alpha", "forward gamma\n" + CHeadlessHome::LoginScript("alpha up"));
    home.WriteScript("gamma", CHeadlessHome::LoginScript("gamma up"));
    home.WriteScript("beta", run.bBetaHangs
                                 ? "stderr beta waits\\n\nexpect-init\nignore-term\nhang\n"
                                 : CHeadlessHome::LoginScript("beta waits"));
    const uint16_t nGammaPort = FreeLoopbackPort();
    ASSERT_NE(nGammaPort, 0);
    const QString strFile = home.WriteFile("s.tun", TwoServersOneChained(nGammaPort));
    const QString strGamma = GammaLabel(nGammaPort);

    CHeadlessProcess velmora;
    velmora.Start(home, {"--headless", strFile});
    ASSERT_TRUE(velmora.WaitForLine(strGamma + ": connected", 20000));
    ASSERT_TRUE(velmora.WaitForLine("[" + kBeta + "] beta waits", 20000));
    if (!run.bBetaHangs) {
        ASSERT_TRUE(velmora.WaitForLine(kBeta + ": connected", 20000));
    }
    velmora.Signal(run.nSignal);
    ASSERT_TRUE(velmora.WaitForExit());
    const QStringList aLines = velmora.Lines();
    SCOPED_TRACE(aLines.join('\n').toStdString());

    EXPECT_TRUE(velmora.ExitedNormally());
    EXPECT_EQ(velmora.ExitCode(), 0);
    for (const QString &strServer : {kAlpha, strGamma, kBeta}) {
        EXPECT_TRUE(aLines.contains("[" + strServer + "] Closed")) << strServer.toStdString();
        EXPECT_EQ(velmora.LastStateOf(strServer), "disconnected");
    }
    // Chained servers are closed before the server that carries their forward.
    EXPECT_LT(aLines.indexOf("[" + strGamma + "] Closed"),
              aLines.indexOf("[" + kAlpha + "] Closed"));
    EXPECT_TRUE(CHeadlessProcess::Leftovers().empty());
    EXPECT_TRUE(home.TemporaryFiles().isEmpty());
}

const SignalRun kSignalRuns[] = {
    {"TermWhileConnected", SIGTERM, false},
    {"IntWhileConnected", SIGINT, false},
    {"TermWhileALoginHangs", SIGTERM, true},
    {"IntWhileALoginHangs", SIGINT, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalRunTest, testing::ValuesIn(kSignalRuns),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A server that cannot be reached is tried again unless --no-reconnect says no.
struct RetryRun
{
    const char *pszName;
    const char *pszOption; // null: none
    int nMinTries;
    int nMaxTries;
};

void PrintTo(const RetryRun &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class RetryRunTest : public testing::TestWithParam<RetryRun>
{
};

TEST_P(RetryRunTest, FailedServerIsTriedAgainUnlessTurnedOff)
{
    const RetryRun &run = GetParam();
    CHeadlessHome home;
    home.WriteScript("beta", CHeadlessHome::FailingScript("try"));
    const QString strFile = home.WriteFile("s.tun", File(Internet({Server("cy", "beta")})));

    CHeadlessProcess velmora;
    QStringList aArgs = {"--headless", strFile};
    if (run.pszOption)
        aArgs.prepend(run.pszOption);
    velmora.Start(home, aArgs);
    ASSERT_TRUE(velmora.WaitForLine(kBeta + ": failed", 20000));
    // Waits of at most 1 s and then 2 s (a quarter less at the least): two or
    // three tries within 3.5 s, the first one included, and never a fourth.
    velmora.WaitForLine("[" + kBeta + "] try", 3500, run.nMaxTries + 1);
    velmora.Signal(SIGTERM);
    ASSERT_TRUE(velmora.WaitForExit());
    const int nTries = velmora.CountLines("[" + kBeta + "] try");
    EXPECT_GE(nTries, run.nMinTries);
    EXPECT_LE(nTries, run.nMaxTries);
    if (run.nMaxTries > 1) {
        EXPECT_GE(velmora.CountLines(kBeta + ": waiting"), 1) << "the wait shows as its own state";
    }
    EXPECT_EQ(velmora.ExitCode(), 0);
    EXPECT_TRUE(CHeadlessProcess::Leftovers().empty());
}

const RetryRun kRetryRuns[] = {
    {"NoReconnect", "--no-reconnect", 1, 1},
    {"ByDefault", nullptr, 2, 3},
    {"ReconnectStillAccepted", "--reconnect", 2, 3},
};

INSTANTIATE_TEST_SUITE_P(Retries, RetryRunTest, testing::ValuesIn(kRetryRuns),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The server fails its first login, is connected again once its client works,
// and from then on answers the keep-alive that comes every 10 s.
TEST(KeepAliveRun, ReconnectedServerIsTestedEveryTenSeconds)
{
    CHeadlessHome home;
    home.WriteScript("alpha", CHeadlessHome::FailingScript("alpha down"));
    const QString strFile = home.WriteFile("s.tun", File(Internet({Server("ann", "alpha")})));

    CHeadlessProcess velmora;
    velmora.Start(home, {"--headless", "--reconnect", strFile});
    ASSERT_TRUE(velmora.WaitForLine(kAlpha + ": failed", 20000));
    home.WriteScript("alpha", CHeadlessHome::LoginScript("alpha up"));
    ASSERT_TRUE(velmora.WaitForLine(kAlpha + ": connected", 20000));
    EXPECT_TRUE(velmora.WaitForLine("[" + kAlpha + "] Tested", 15000));
    velmora.Signal(SIGTERM);
    ASSERT_TRUE(velmora.WaitForExit());
    SCOPED_TRACE(velmora.Lines().join('\n').toStdString());
    EXPECT_EQ(velmora.ExitCode(), 0);
    EXPECT_EQ(velmora.LastStateOf(kAlpha), "disconnected");
    EXPECT_TRUE(CHeadlessProcess::Leftovers().empty());
}

// A keep-alive that finds the client gone marks the server failed.
TEST(KeepAliveRun, LostClientIsFoundFailed)
{
    CHeadlessHome home;
    home.WriteScript("alpha", "expect-init\npacket u8:2 u32:3\nstderr bye\\n\nexit 0\n");
    const QString strFile = home.WriteFile("s.tun", File(Internet({Server("ann", "alpha")})));

    CHeadlessProcess velmora;
    velmora.Start(home, {"--headless", strFile});
    ASSERT_TRUE(velmora.WaitForLine(kAlpha + ": connected", 20000));
    EXPECT_TRUE(velmora.WaitForLine(kAlpha + ": failed", 15000));
    velmora.Signal(SIGTERM);
    ASSERT_TRUE(velmora.WaitForExit());
    EXPECT_EQ(velmora.ExitCode(), 0);
    EXPECT_TRUE(CHeadlessProcess::Leftovers().empty());
}

// Whoever reads the log may go away; the program must still end its clients
// and itself in order when it is told to. QProcess keeps its end of the output
// open, so the program runs here on a pipe of the test's own.
TEST(OutputRun, ReaderThatWentAwayDoesNotEndTheProgram)
{
    CHeadlessHome home;
    home.WriteScript("alpha", CHeadlessHome::LoginScript("alpha up"));
    const QString strFile = home.WriteFile("s.tun", File(Internet({Server("ann", "alpha")})));

    CHeadlessProcess::BecomeReaper();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<QByteArray> aEnv;
    for (const QString &strVar : home.Environment().toStringList())
        aEnv.push_back(strVar.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &var : aEnv)
        envp.push_back(var.data());
    envp.push_back(nullptr);
    QByteArray program = VELMORA_BIN_DIR "/velmora";
    QByteArray headless = "--headless";
    QByteArray file = strFile.toLocal8Bit();
    char *argv[] = {program.data(), headless.data(), file.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);

    // Reads until the server is connected, then goes away.
    QByteArray output;
    const QByteArray connected = (kAlpha + ": connected\n").toUtf8();
    char buffer[512];
    for (ssize_t n; !output.contains(connected) && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    ::close(fds[0]);
    ASSERT_TRUE(output.contains(connected)) << output.toStdString();

    ::kill(pid, SIGTERM); // the disconnect writes its lines to the closed pipe
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus)) << "ended by signal " << WTERMSIG(nStatus);
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_TRUE(CHeadlessProcess::Leftovers().empty());
}

} // namespace
