// The Linux layer under the session: pipe reads and writes with their abort,
// cancel and time limit, error texts, and how a child process is ended.
#include "SessionTestSupport.h"

#include "platform/ChildProcess.h"
#include "platform/EnvBlock.h"
#include "platform/EventFd.h"
#include "platform/PipeError.h"
#include "platform/PipeRd.h"
#include "platform/PipeWr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ErrorTextCase
{
    const char *name;
    int code;
    const char *text;
};

class PipeErrorTextTest : public testing::TestWithParam<ErrorTextCase>
{
};

TEST_P(PipeErrorTextTest, Text)
{
    EXPECT_EQ(PipeErrorText(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeErrorTextTest,
    testing::Values(
        ErrorTextCase{"Aborted", 995,
                      "The I/O operation has been aborted because of either a thread exit or an "
                      "application request."},
        ErrorTextCase{"Timeout", 1460,
                      "This operation returned because the timeout period expired."},
        ErrorTextCase{"BrokenPipe", EPIPE, "Broken pipe"},
        ErrorTextCase{"NoText", 4242, "Error=4242"}),
    [](const testing::TestParamInfo<ErrorTextCase> &info) { return info.param.name; });

TEST(PipeRdTest, ReadGathersExactlyTheLengthAcrossWrites)
{
    CPipeRd pipe;
    ASSERT_TRUE(pipe.Create());
    ASSERT_EQ(::write(pipe.ChildFd(), "abc", 3), 3);
    ASSERT_EQ(::write(pipe.ChildFd(), "defg", 4), 4);
    char buffer[6] = {};
    EXPECT_EQ(pipe.Read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    EXPECT_EQ(pipe.LastError(), 0);
}

TEST(PipeRdTest, ReadWithTimeLimitFailsWithTimeout)
{
    CPipeRd pipe;
    ASSERT_TRUE(pipe.Create());
    char c;
    EXPECT_EQ(pipe.Read(&c, 1, 20), 0u);
    EXPECT_EQ(pipe.LastError(), ERROR_TIMEOUT);
}

TEST(PipeRdTest, CancelEndsAReadThatHasNoTimeLimit)
{
    CPipeRd pipe;
    ASSERT_TRUE(pipe.Create());
    CEventFd cancel;
    ASSERT_TRUE(cancel.Create());
    pipe.SetCancel(cancel.Fd());
    cancel.Signal();
    char c;
    EXPECT_EQ(pipe.Read(&c, 1), 0u);
    EXPECT_EQ(pipe.LastError(), ERROR_OPERATION_ABORTED);
}

TEST(PipeRdTest, AbortStillTakesWhatArrivedBeforeIt)
{
    CPipeRd pipe;
    ASSERT_TRUE(pipe.Create());
    CEventFd abort; // stands in for the pidfd of an ended client
    ASSERT_TRUE(abort.Create());
    pipe.SetAbort(abort.Fd());
    abort.Signal();
    ASSERT_EQ(::write(pipe.ChildFd(), "xy", 2), 2);
    char buffer[3];
    EXPECT_EQ(pipe.Read(buffer, 2), 2u);
    EXPECT_EQ(pipe.Read(buffer, 1), 0u);
    EXPECT_EQ(pipe.LastError(), ERROR_OPERATION_ABORTED);
}

TEST(PipeWrTest, WriteToAClosedReaderFailsWithoutSignal)
{
    CPipeWr pipe;
    ASSERT_TRUE(pipe.Create());
    pipe.CloseChildEnd();
    // With SIGPIPE at its default action this process would end here.
    EXPECT_EQ(pipe.Write("abc", 3), 0u);
    EXPECT_EQ(pipe.LastError(), EPIPE);
}

TEST(PipeRdTest, ReaderPassesOnWhatWaitsWhenStopped)
{
    CPipeRd pipe;
    ASSERT_TRUE(pipe.Create());
    std::string strSeen;
    ASSERT_TRUE(pipe.StartReader([&](const char *p, size_t n) { strSeen.append(p, n); }));
    // The child end stays open: only the stop can end the reader.
    ASSERT_EQ(::write(pipe.ChildFd(), "last words", 10), 10);
    EXPECT_TRUE(pipe.Close());
    EXPECT_EQ(strSeen, "last words");
}

struct EndCase
{
    const char *name;
    QByteArray script;
    int signal; // 0: the child exited by itself with status 0
};

class ChildEndTest : public testing::TestWithParam<EndCase>
{
};

// Input closed, then 500 ms, then SIGTERM, then SIGKILL: each client ends at the
// first step it answers to.
TEST_P(ChildEndTest, EndsAtTheFirstStepTheClientAnswers)
{
    CScriptDir scripts;
    const QString strScript = scripts.Write("script", GetParam().script);
    CPipeWr in;
    CPipeRd out;
    ASSERT_TRUE(in.Create());
    ASSERT_TRUE(out.Create());
    CEnvBlock env = CEnvBlock::FromProcess();
    CChildProcess child;
    ASSERT_EQ(child.Spawn({CScriptDir::ClientPath().toStdString(), "-F" + strScript.toStdString()},
                          env.Envp(), in.ChildFd(), out.ChildFd(), out.ChildFd()),
              0);
    in.CloseChildEnd();
    out.CloseChildEnd();
    char ready[5];
    ASSERT_EQ(out.Read(ready, 5), 5u);
    in.Close();
    child.End();
    EXPECT_FALSE(child.IsRunning());
    const int nStatus = child.ExitStatus();
    if (GetParam().signal == 0) {
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    } else {
        ASSERT_TRUE(WIFSIGNALED(nStatus));
        EXPECT_EQ(WTERMSIG(nStatus), GetParam().signal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildEndTest,
    testing::Values(EndCase{"LeavesAtEndOfInput", "stderr ready\n", 0},
                    EndCase{"EndsOnTerm", "stderr ready\nhang\n", SIGTERM},
                    EndCase{"NeedsKill", "ignore-term\nstderr ready\nhang\n", SIGKILL}),
    [](const testing::TestParamInfo<EndCase> &info) { return info.param.name; });

TEST(ChildProcessTest, SpawnFailureIsReportedWithItsCause)
{
    CEnvBlock env;
    CChildProcess child;
    EXPECT_EQ(child.Spawn({"/nonexistent/program"}, env.Envp(), 0, 1, 2), ENOENT);
    EXPECT_FALSE(child.IsRunning());
}

} // namespace
