// The window program started with `--connect FILE.tun` (offscreen), against
// OpenSSH's sshd on 127.0.0.1 through velmora-ssh and OpenSSH's ssh: its server
// is connected without a click and the forward carries traffic, also when the
// server comes up only after the window did (a start at login may come before
// the network). Ended by SIGTERM or SIGINT, it disconnects its servers and
// exits as File > Exit would, with no client left. Skipped where sshd cannot
// run.
#include "HeadlessHome.h"
#include "HeadlessProcess.h"
#include "KeyedSshd.h"
#include "LoopbackService.h"
#include "LoopbackSshd.h"
#include "ProcessTree.h"
#include "TunBytes.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <unistd.h>

namespace {

using namespace TunBytes;

const std::string kWindowPing = "through the window's forward";
// Generous: the lifeline's own limit is 2 s, but the machine is shared.
constexpr int kClientsGoneWithinMs = 5000;

struct CWindowConnectCase
{
    const char *pszName;
    bool bServerUpLater; // sshd listens only a while after the window started
    int nSignal;         // what ends the window
};

void PrintTo(const CWindowConnectCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CWindowConnectCase kWindowConnectCases[] = {
    {"ServerUp", false, SIGTERM},
    {"ServerUpLater", true, SIGTERM},
    {"EndedByCtrlC", false, SIGINT},
};

// What crosses the forward, tried until nTimeoutMs passed.
std::string EchoWithin(uint16_t nPort, int nTimeoutMs)
{
    std::string strBack;
    for (int nWaitedMs = 0; strBack != kWindowPing && nWaitedMs < nTimeoutMs; nWaitedMs += 500) {
        strBack = EchoThrough(nPort, kWindowPing, 2000);
        if (strBack != kWindowPing)
            QThread::msleep(500);
    }
    return strBack;
}

bool SettlesWithin20s(const std::function<bool()> &fnDone)
{
    for (int nWaitedMs = 0; !fnDone(); nWaitedMs += 20) {
        if (nWaitedMs > 20000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

class WindowConnectRunTest : public testing::TestWithParam<CWindowConnectCase>
{
protected:
    void SetUp() override
    {
        if (const std::string strWhy = CLoopbackSshd::Unavailable(); !strWhy.empty())
            GTEST_SKIP() << "OpenSSH's sshd cannot run here: " << strWhy;
        CHeadlessProcess::BecomeReaper();
        home.SetVariable("QT_QPA_PLATFORM", "offscreen");
        // No system bus: the window goes on without its events.
        home.SetVariable("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");

        std::string strWhy;
        sshd = StartKeyedSshd(home, &strWhy);
        ASSERT_TRUE(sshd) << strWhy;
        ASSERT_TRUE(service.Start());
    }

    void TearDown() override
    {
        service.Stop();
        if (sshd && HasFailure())
            std::cerr << "--- sshd log\n" << sshd->Log() << "\n";
        if (sshd)
            sshd->Stop();
    }

    CHeadlessHome home;
    std::unique_ptr<CLoopbackSshd> sshd;
    CLoopbackService service;
};

TEST_P(WindowConnectRunTest, ConnectsEveryServerOnceLoaded)
{
    const uint16_t nForwardPort = FreeLoopbackPort();
    ASSERT_NE(nForwardPort, 0);
    const QString strUser = QString::fromStdString(CLoopbackSshd::RunningUser());
    TunRecord server = Server(strUser, "127.0.0.1",
                              {LocalTunnel(nForwardPort, "127.0.0.1", service.Port(), true)});
    server.nPort = sshd->Port();
    const QString strFile = home.WriteFile("window.tun", File(Internet({server})));
    if (GetParam().bServerUpLater) {
        // The connection sshd's start was checked with is served by a process
        // of its own; stopped while that one is forked, sshd would leave it.
        ASSERT_TRUE(SettlesWithin20s([&] {
            return sshd->Log().find("Connection closed by 127.0.0.1") != std::string::npos &&
                   sshd->SessionProcesses().empty();
        }));
        sshd->Stop();
    }

    CHeadlessProcess velmora;
    velmora.Start(home, {"--connect", strFile});
    const pid_t pidVelmora = velmora.Pid();
    ASSERT_GT(pidVelmora, 0);
    if (GetParam().bServerUpLater) {
        // Refused at first: the window keeps trying.
        QThread::msleep(2000);
        ASSERT_TRUE(sshd->Restart()) << sshd->Log();
    }
    EXPECT_EQ(EchoWithin(nForwardPort, 60000), kWindowPing) << velmora.ErrorText().toStdString();

    const std::vector<pid_t> aBelow = ProcessTree::Descendants(pidVelmora);
    std::string strBelow;
    for (pid_t pid : aBelow)
        strBelow += ' ' + ProcessTree::Comm(pid) + '(' + std::to_string(pid) + ')';
    // The process that served the connection ends with it; orphaned, it comes
    // to the test.
    const std::vector<pid_t> aServing = sshd->SessionProcesses();
    // What the window tells of its servers until it ends.
    CHeadlessProcess watch;
    watch.Start(home, {"watch"});
    ASSERT_TRUE(watch.WaitForLine("Watching the state changes; Ctrl+C ends.", 10000))
        << watch.ErrorText().toStdString();
    velmora.Signal(GetParam().nSignal);
    ASSERT_TRUE(velmora.WaitForExit(10000));
    EXPECT_TRUE(velmora.ExitedNormally());
    EXPECT_EQ(velmora.ExitCode(), 0) << velmora.ErrorText().toStdString();
    // Its server was disconnected before the window went.
    ASSERT_TRUE(watch.WaitForExit(10000));
    const QString strLabel = QStringLiteral("%1@127.0.0.1:%2").arg(strUser).arg(sshd->Port());
    EXPECT_GE(watch.Lines().indexOf(
                  QRegularExpression(".* " + QRegularExpression::escape(strLabel) +
                                     ": \\w+ -> disconnected \\(stopped by the user\\)$")),
              0)
        << watch.Lines().join('\n').toStdString();
    EXPECT_TRUE(ProcessTree::ReapAll(aBelow, kClientsGoneWithinMs))
        << "still running after the window ended, of" << strBelow;
    EXPECT_TRUE(ProcessTree::ReapAll(aServing, kClientsGoneWithinMs))
        << "the connection outlived the window";
    std::string strChildren;
    for (pid_t pid : ProcessTree::Descendants(::getpid()))
        strChildren += ' ' + ProcessTree::Comm(pid) + '(' + std::to_string(pid) + ')';
    EXPECT_TRUE(CHeadlessProcess::Leftovers({sshd->Pid()}).empty()) << "of" << strChildren;
}

INSTANTIATE_TEST_SUITE_P(E2E, WindowConnectRunTest, testing::ValuesIn(kWindowConnectCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
