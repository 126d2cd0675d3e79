// The session's life: launching real processes (OpenSSH's sftp-server and the
// stand-in client), the stderr relay, the environment, the launch failure text,
// ending clients that will not end, and what is left afterwards.
#include "CaptureOut.h"
#include "ProcessProbe.h"
#include "SessionTestSupport.h"

#include "engine/EngineFatal.h"
#include "engine/SshSession.h"
#include "platform/Lifeline.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

namespace {

// The settings file named by the launch failure text lives here for these tests.
const bool g_bConfigHome = setenv("XDG_CONFIG_HOME", "/tmp/velmora-session-test-config", 1) == 0;

// Only the path has to reach the client, as SSH_ASKPASS; the scripted client prints it and never
// starts it.
const char kHelper[] = "/opt/velmora/murmel";
// Reads the nine init bytes, then answers with a packet whose body is the type byte 2 and the
// version 3, so 00 00 00 05 02 00 00 00 03 on the wire. With no command after it, the client then
// reads its input until end-of-file.
const char kVersionReply[] = "expect-init\npacket u8:2 u32:3\n";

// The session is declared last and so destroyed first: Launch gets the console's address, and the
// console and the script folder must outlive any client still attached to them.
class SshSessionTest : public testing::Test
{
protected:
    QString Script(const QByteArray &text) { return scripts.Write("script", text); }

    CScriptDir scripts;
    CCaptureOut console;
    CSshSession session{CScriptDir::ClientPath(), QString::fromLatin1(kHelper)};
};

TEST_F(SshSessionTest, InitAndRealPathAgainstOpenSshSftpServer)
{
    // sftp-server resolves symbolic links in its answer, so the expected folder has to be resolved
    // too, or a linked temporary folder would not match.
    const QString strWorkDir = QDir(scripts.Path()).canonicalPath();
    CSshSession server(scripts.SftpServerWrapper(strWorkDir), QString::fromLatin1(kHelper));
    ASSERT_TRUE(server.Launch("/dev/null", "SSH_localhost", "u@localhost's Password:", &console));
    ASSERT_TRUE(server.SftpInit());
    EXPECT_EQ(server.SftpVersion(), 3u);
    EXPECT_EQ(server.SftpRealPath(QStringLiteral(".")), strWorkDir);
    EXPECT_EQ(server.SftpRealPath(QStringLiteral(".")), strWorkDir);
    // A refused request yields an empty result and a console line instead of an exception.
    // QString() also equals an empty string, so null and empty are not told apart.
    EXPECT_EQ(server.SftpRealPath(QStringLiteral("/no/such/folder")), QString());
    EXPECT_EQ(console.Text(), "Couldn't canonicalise: No such file or directory\r\n");
    // The three requests took ids 1 to 3, the refused one included; the init carries no id.
    EXPECT_EQ(server.NextMsgId(), 4u);
    server.Stop();
    EXPECT_TRUE(ProcessProbe::ChildPids().empty());
}

TEST_F(SshSessionTest, RequestIdsRunOnAcrossRelaunches)
{
    const QString strScript =
        Script(QByteArray(kVersionReply) +
               "expect-request\npacket u8:104 id u32:1 idstr:id= str:l u32:0\n"
               "expect-request\npacket u8:104 id u32:1 idstr:id= str:l u32:0\n");
    QStringList aNames;
    for (int nLaunch = 0; nLaunch < 3; ++nLaunch) {
        ASSERT_TRUE(session.Launch(strScript, "SSH_h1", "u1@h1's Password:", &console));
        ASSERT_TRUE(session.SftpInit());
        aNames << session.SftpRealPath(".") << session.SftpRealPath(".");
        session.Stop();
    }
    // The client puts the id it read into the name it returns. Two requests in each of three
    // launches give 1 to 6; a counter reset by Launch or Stop would give 1 and 2 three times.
    EXPECT_EQ(aNames, QStringList({"id=1", "id=2", "id=3", "id=4", "id=5", "id=6"}));
}

struct StderrCase
{
    const char *name;
    QByteArray script; // stderr commands
    QString shown;
};

class StderrRelayTest : public SshSessionTest, public testing::WithParamInterface<StderrCase>
{
};

TEST_P(StderrRelayTest, ClientTextReachesTheConsoleUnchanged)
{
    ASSERT_TRUE(session.Launch(Script(GetParam().script + kVersionReply), "SSH_h1", "p", &console));
    ASSERT_TRUE(session.SftpInit());
    session.Stop(); // what was written before the reply is shown by the time Stop returns
    EXPECT_EQ(console.Text(), GetParam().shown);
}

// The client decodes the escapes, and \x takes exactly two digits, so \x9fe is the byte 9f
// followed by an e. In the last case ü (c3 bc) and € (e2 82 ac) are cut inside the character and
// the sleeps keep the writes apart: the relay has to hold the first bytes until the rest arrives,
// as decoding each part alone would lose the character.
INSTANTIATE_TEST_SUITE_P(
    Cases, StderrRelayTest,
    testing::Values(
        StderrCase{"WithoutLineEnd", "stderr Authenticated to h1 (via proxy)\n",
                   "Authenticated to h1 (via proxy)"},
        StderrCase{"LineEndsAsWritten", "stderr one\\r\\ntwo\\nthree\\r\n", "one\r\ntwo\nthree\r"},
        StderrCase{"PercentSignsAreNotFormats", "stderr 100%\\sdone\\s%s\\s%d\\s%n\n",
                   "100% done %s %d %n"},
        StderrCase{"SeveralWrites",
                   "stderr Warning:\nsleep 50\nstderr \\sPermanently\nsleep 50\n"
                   "stderr \\sadded.\\r\\n\n",
                   "Warning: Permanently added.\r\n"},
        StderrCase{"CharacterSplitBetweenWrites",
                   "stderr Gr\\xc3\nsleep 100\nstderr \\xbc\\xc3\\x9fe\\s\\xe2\\x82\nsleep 100\n"
                   "stderr \\xac\n",
                   QString::fromUtf8("Grüße €")}),
    [](const testing::TestParamInfo<StderrCase> &info) { return info.param.name; });

TEST_F(SshSessionTest, ClientGetsItsArgumentsAndEnvironment)
{
    const QString strScript = Script("args\nenv attempt\nenv SSH_FORCEASKPASS\nenv SSH_ASKPASS\n"
                                     "env SSH_ASKPASS_REQUIRE\nenv SSH_PROMPTASKPASS\n" +
                                     QByteArray(kVersionReply));
    ASSERT_TRUE(session.Launch(strScript, "SSH_h1", "u1@h1's Password:", &console));
    ASSERT_TRUE(session.SftpInit());
    session.Stop();
    // Each pair of brackets is one argument, so the settings path must stay joined to -F, while
    // the alias and the subsystem are separate.
    EXPECT_EQ(console.Text(), "[-F" + strScript +
                                  "][-oProtocol=2][-s][SSH_h1][sftp]\n"
                                  "attempt=1\n"
                                  "SSH_FORCEASKPASS=1\n"
                                  "SSH_ASKPASS=/opt/velmora/murmel\n"
                                  "SSH_ASKPASS_REQUIRE=force\n"
                                  "SSH_PROMPTASKPASS=u1@h1's Password:\n");
}

// The prompt travels in the client's environment. Were it put into this process's shared
// environment before the start, one launch could hand its prompt to the other session's client.
TEST_F(SshSessionTest, ConcurrentLaunchesEachSeeOnlyTheirOwnPrompt)
{
    constexpr int kRounds = 20;
    const QString strScript = Script("env SSH_PROMPTASKPASS\n" + QByteArray(kVersionReply));
    CSshSession other(CScriptDir::ClientPath(), QString::fromLatin1(kHelper));
    CCaptureOut otherConsole;
    // Holds both threads until each is ready, so that their launches overlap instead of one thread
    // finishing its rounds first.
    std::latch start(2);
    auto run = [&](CSshSession &s, CCaptureOut &out, const QString &strPrompt) {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            // A reported failure goes into the captured text, where it breaks the exact comparison
            // after the joins.
            if (!s.Launch(strScript, "SSH_h", strPrompt, &out) || !s.SftpInit())
                out.Print(u"launch failed\n");
            s.Stop();
        }
    };
    std::thread a(run, std::ref(session), std::ref(console), QStringLiteral("ua@ha's Password:"));
    std::thread b(run, std::ref(other), std::ref(otherConsole),
                  QStringLiteral("ub@hb's Password:"));
    a.join();
    b.join();
    EXPECT_EQ(console.Text(),
              QStringLiteral("SSH_PROMPTASKPASS=ua@ha's Password:\n").repeated(kRounds));
    EXPECT_EQ(otherConsole.Text(),
              QStringLiteral("SSH_PROMPTASKPASS=ub@hb's Password:\n").repeated(kRounds));
}

TEST_F(SshSessionTest, HundredLaunchAndStopCyclesLeaveNothingBehind)
{
    const QString strScript = Script(QByteArray(kVersionReply) + "stderr x\n");
    // The lifeline pipe is made at the first launch and held for the process's
    // life; made here, it is part of what the counts start from.
    ASSERT_GE(CLifeline::ReadFd(), 0);
    const int nFds = ProcessProbe::OpenFdCount();
    const int nThreads = ProcessProbe::ThreadCount();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(session.Launch(strScript, "SSH_h1", "p", &console));
        ASSERT_TRUE(session.SftpInit());
        session.Stop();
    }
    EXPECT_EQ(ProcessProbe::OpenFdCount(), nFds);
    EXPECT_EQ(ProcessProbe::ThreadCount(), nThreads);
    EXPECT_TRUE(ProcessProbe::ChildPids().empty());
    EXPECT_FALSE(session.HasChild());
}

struct LaunchFailureCase
{
    const char *name;
    const char *sshPath;
    const char *shownPath;
};

class LaunchFailureTest : public SshSessionTest,
                          public testing::WithParamInterface<LaunchFailureCase>
{
};

TEST_P(LaunchFailureTest, NamesTheCommandAndTheSettings)
{
    // Set during static initialisation, before any test runs; without it the message would name
    // another settings folder.
    ASSERT_TRUE(g_bConfigHome);
    CSshSession broken(QString::fromUtf8(GetParam().sshPath), QString::fromLatin1(kHelper));
    EXPECT_FALSE(broken.Launch("/tmp/cfg123456.tmp", "SSH_h1", "p", &console));
    broken.Stop();
    const QString strSettings =
        QStringLiteral("/tmp/velmora-session-test-config/Karvo/Velmora.conf");
    // The two-argument arg replaces %1 and both %2 in one pass, so a percent sign inside a path
    // would not be taken for a placeholder. Both VERIFY lines are expected although only the ssh
    // path is bad.
    EXPECT_EQ(
        console.Text(),
        QStringLiteral("FAIL to execute:%1 -F/tmp/cfg123456.tmp -oProtocol=2 -s SSH_h1 sftp\r\n"
                       "VERIFY value SSH=<absolute path to velmora-ssh> in %2\r\n"
                       "VERIFY value MURMEL=<absolute path to murmel> in %2\r\n")
            .arg(QString::fromUtf8(GetParam().shownPath), strSettings));
    EXPECT_FALSE(broken.HasChild());
    EXPECT_TRUE(ProcessProbe::ChildPids().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchFailureTest,
    testing::Values(
        LaunchFailureCase{"MissingProgram", "/nonexistent/velmora-ssh", "/nonexistent/velmora-ssh"},
        LaunchFailureCase{"NotExecutable", "/etc/hostname", "/etc/hostname"},
        LaunchFailureCase{"PathWithBlanks", "/no such/velmora-ssh", "\"/no such/velmora-ssh\""}),
    [](const testing::TestParamInfo<LaunchFailureCase> &info) { return info.param.name; });

struct StopCase
{
    const char *name;
    QByteArray script;
};

class StopBoundTest : public SshSessionTest, public testing::WithParamInterface<StopCase>
{
};

// However the client behaves, Stop returns within its bound and reaps it.
TEST_P(StopBoundTest, EndsAndReapsTheClient)
{
    ASSERT_TRUE(session.Launch(Script(GetParam().script), "SSH_h1", "p", &console));
    // Written after ignore-term where the script has it, so the signal is already ignored when
    // Stop begins. The pid is taken now for the check after Stop.
    ASSERT_TRUE(console.WaitFor("ready"));
    const pid_t pid = session.ClientPid();
    const auto start = std::chrono::steady_clock::now();
    session.Stop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed,
              std::chrono::milliseconds(CChildProcess::kExitWaitMs + CChildProcess::kTermGraceMs +
                                        CChildProcess::kKillWaitMs + 1000));
    EXPECT_FALSE(session.HasChild());
    // Signal 0 only tests for existence, and an ended child that nobody has waited for still
    // exists, so -1 shows that it was reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_TRUE(ProcessProbe::ChildPids().empty());
}

// The four clients need increasing force: one leaves by itself, one when its input ends, one sits
// in pause() without reading and falls to SIGTERM, and the last ignores that too, leaving only
// SIGKILL.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopBoundTest,
    testing::Values(StopCase{"ExitsAtOnce", "stderr ready\nexit 0\n"},
                    StopCase{"LeavesAtEndOfInput", "stderr ready\n"},
                    StopCase{"NeverAnswersIgnoresInput", "stderr ready\nhang\n"},
                    StopCase{"IgnoresTerm", "ignore-term\nstderr ready\nhang\n"}),
    [](const testing::TestParamInfo<StopCase> &info) { return info.param.name; });

TEST_F(SshSessionTest, CancelEndsAPendingExchangeAndRefusesLaunches)
{
    ASSERT_TRUE(
        session.Launch(Script("expect-init\nstderr waiting\nhang\n"), "SSH_h1", "p", &console));
    auto init = std::async(std::launch::async, [&] { return session.SftpInit(); });
    // The client writes this only after it has read the whole init, so the call has just the reply
    // left to wait for, which never comes.
    ASSERT_TRUE(console.WaitFor("waiting"));
    session.Cancel();
    try {
        init.get();
        FAIL() << "the init returned";
    } catch (const CEngineFatal &e) {
        EXPECT_TRUE(
            e.Text().startsWith("Couldn't read packet: The I/O operation has been aborted"));
    }
    session.Stop();
    // The cancellation outlasts Stop: the script is one that would answer, yet no client is
    // started.
    EXPECT_FALSE(session.Launch(Script(kVersionReply), "SSH_h1", "p", &console));
    EXPECT_FALSE(session.HasChild());
}

TEST_F(SshSessionTest, ClosedClientInputFailsTheSendWithoutSignal)
{
    ASSERT_TRUE(
        session.Launch(Script("close-stdin\nstderr closed\nhang\n"), "SSH_h1", "p", &console));
    // Sending earlier could succeed, as the bytes would be accepted while the client's end was
    // still open.
    ASSERT_TRUE(console.WaitFor("closed"));
    // A write with no reader left raises SIGPIPE, which by default would end the whole test
    // process; the session has to turn it into an exception.
    EXPECT_THROW(session.SftpInit(), CEngineFatal);
    session.Stop();
    EXPECT_EQ(console.Text(), "closedCouldn't send packet: Broken pipe\r\n");
}

TEST_F(SshSessionTest, SecondLaunchWhileAClientRunsStartsNothing)
{
    const QString strScript = Script(kVersionReply);
    ASSERT_TRUE(session.Launch(strScript, "SSH_h1", "p", &console));
    const pid_t pid = session.ClientPid();
    EXPECT_FALSE(session.Launch(strScript, "SSH_h1", "p", &console));
    EXPECT_EQ(session.ClientPid(), pid);
    EXPECT_EQ(ProcessProbe::ChildPids().size(), 1u);
    EXPECT_TRUE(session.SftpInit());
    session.Stop();
}

TEST_F(SshSessionTest, StopWithoutLaunchDoesNothingVisible)
{
    session.Stop();
    session.Stop();
    EXPECT_EQ(console.Text(), "");
    EXPECT_FALSE(session.HasChild());
}

TEST_F(SshSessionTest, SessionLockSerialisesJobs)
{
    std::unique_lock<CSshSession> held(session);
    // try_lock has to run on another thread: on the holder's own it is undefined for a plain mutex
    // and would succeed for a recursive one.
    auto other = std::async(std::launch::async, [&] { return session.try_lock(); });
    EXPECT_FALSE(other.get());
}

} // namespace
