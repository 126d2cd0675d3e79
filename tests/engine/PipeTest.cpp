// The Linux layer under the session: pipe reads and writes with their abort,
// cancel, time limit and hurry, error texts, and how a child process is ended.
#include "SessionTestSupport.h"

#include "platform/ChildProcess.h"
#include "platform/EnvBlock.h"
#include "platform/EventFd.h"
#include "platform/PipeError.h"
#include "platform/PipeRd.h"
#include "platform/PipeWr.h"
#include "platform/WaitHurry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// What happens after the hurries, before the read.
enum class EBeforeRead
{
    Nothing,
    Clear,     // the hurry is cleared
    DataWaits, // a byte waits in the pipe
    Cancel,    // the cancel descriptor is signalled
};

struct HurryCase
{
    const char *name;
    int nOwnLimitMs;         // the read's own limit (-1: none)
    std::vector<int> aHurry; // the limits of the hurries before the read, in order
    EBeforeRead before;
    size_t nRead;
    int nError;
    int nHurriedMs; // HurriedLimitMs() after the read
};

void PrintTo(const HurryCase &row, std::ostream *pOut)
{
    *pOut << row.name;
}

class PipeRdHurryTest : public testing::TestWithParam<HurryCase>
{
};

// The long limits below are never waited for: a read that took one would fail
// on what it reports, not on the time it took.
TEST_P(PipeRdHurryTest, TakesTheEarlierDeadline)
{
    const HurryCase &row = GetParam();
    CPipeRd pipe;
    ASSERT_TRUE(pipe.Create());
    CWaitHurry hurry;
    ASSERT_TRUE(hurry.Create());
    pipe.SetHurry(&hurry);
    CEventFd cancel;
    ASSERT_TRUE(cancel.Create());
    pipe.SetCancel(cancel.Fd());
    for (int nLimitMs : row.aHurry)
        hurry.Hurry(nLimitMs);
    switch (row.before) {
    case EBeforeRead::Nothing:
        break;
    case EBeforeRead::Clear:
        hurry.Clear();
        break;
    case EBeforeRead::DataWaits:
        ASSERT_EQ(::write(pipe.ChildFd(), "x", 1), 1);
        break;
    case EBeforeRead::Cancel:
        cancel.Signal();
        break;
    }
    char c;
    EXPECT_EQ(pipe.Read(&c, 1, row.nOwnLimitMs), row.nRead);
    EXPECT_EQ(pipe.LastError(), row.nError);
    EXPECT_EQ(pipe.HurriedLimitMs(), row.nHurriedMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeRdHurryTest,
    testing::Values(
        HurryCase{
            "ShortensAReadWithoutLimit", -1, {30}, EBeforeRead::Nothing, 0, ERROR_TIMEOUT, 30},
        HurryCase{"ShortensALongerLimit", 20000, {30}, EBeforeRead::Nothing, 0, ERROR_TIMEOUT, 30},
        HurryCase{"LaterHurryKeepsTheEarlier",
                  20000,
                  {30, 15000},
                  EBeforeRead::Nothing,
                  0,
                  ERROR_TIMEOUT,
                  30},
        HurryCase{
            "EarlierHurryWins", 20000, {15000, 30}, EBeforeRead::Nothing, 0, ERROR_TIMEOUT, 30},
        HurryCase{"OwnLimitEarlier", 30, {15000}, EBeforeRead::Nothing, 0, ERROR_TIMEOUT, -1},
        HurryCase{"ClearedHurryIsGone", 30, {0}, EBeforeRead::Clear, 0, ERROR_TIMEOUT, -1},
        HurryCase{"DataComesFirst", -1, {0}, EBeforeRead::DataWaits, 1, 0, -1},
        HurryCase{
            "CancelStillEnds", -1, {15000}, EBeforeRead::Cancel, 0, ERROR_OPERATION_ABORTED, -1}),
    [](const testing::TestParamInfo<HurryCase> &info) { return info.param.name; });

// The hurry comes from another thread while the read waits with no end of its
// own in sight: its wake-up must reach the wait.
TEST(PipeRdTest, HurryFromAnotherThreadReachesAWaitingRead)
{
    CPipeRd pipe;
    ASSERT_TRUE(pipe.Create());
    CWaitHurry hurry;
    ASSERT_TRUE(hurry.Create());
    pipe.SetHurry(&hurry);
    std::thread hurrier([&hurry] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        hurry.Hurry(0);
    });
    char c;
    EXPECT_EQ(pipe.Read(&c, 1, 20000), 0u);
    hurrier.join();
    EXPECT_EQ(pipe.LastError(), ERROR_TIMEOUT);
    EXPECT_EQ(pipe.HurriedLimitMs(), 0) << "the read's own 20 s ran out instead";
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
