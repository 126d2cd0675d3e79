// The one wait every blocking wait of the program goes through, on real pipes
// and eventfds: which descriptor became ready, the stop winning over them, the
// deadline, and a signal that interrupts the wait without ending it.
#include "platform/WaitFor.h"
#include "platform/EventFd.h"
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Two pipes to wait on and one stop, all real descriptors.
struct SPipe
{
    CUniqueFd read;
    CUniqueFd write;

    SPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read.Reset(fds[0]);
            write.Reset(fds[1]);
        }
    }
    void Put() const { EXPECT_EQ(::write(write.Get(), "x", 1), 1); }
};

enum class EDeadline
{
    None,
    Passed, // a look without waiting
    Soon,   // 50 ms from the start
};

struct WaitCase
{
    const char *name;
    bool bFirstHasData;  // the first pipe holds a byte
    bool bSecondHangsUp; // the second pipe's writer is gone
    bool bStop;          // the stop is signalled
    bool bNegativeEntry; // a -1 entry takes no part
    EDeadline deadline;
    EWaitEnd expected;
    short firstRevents;
    short secondRevents;
};

class WaitForTest : public testing::TestWithParam<WaitCase>
{
};

TEST_P(WaitForTest, EndsAsTheDescriptorsSay)
{
    const WaitCase &c = GetParam();
    SPipe first;
    SPipe second;
    CEventFd stop;
    ASSERT_TRUE(first.read.IsValid() && second.read.IsValid() && stop.Create());
    if (c.bFirstHasData)
        first.Put();
    if (c.bSecondHangsUp)
        second.write.Reset();
    if (c.bStop)
        stop.Signal();
    SWaitFd aFds[3] = {{first.read.Get(), POLLIN},
                       {c.bNegativeEntry ? -1 : second.read.Get(), POLLIN},
                       {-1, POLLIN, POLLIN}}; // stale revents are cleared
    const auto start = Clock::now();
    WaitDeadline deadline;
    if (c.deadline == EDeadline::Passed)
        deadline = start - std::chrono::milliseconds(1);
    else if (c.deadline == EDeadline::Soon)
        deadline = start + std::chrono::milliseconds(50);

    EXPECT_EQ(WaitFor(aFds, stop.Fd(), deadline), c.expected);
    EXPECT_EQ(aFds[0].revents, c.firstRevents);
    EXPECT_EQ(aFds[1].revents, c.secondRevents);
    EXPECT_EQ(aFds[2].revents, 0);
    if (c.expected == EWaitEnd::Timeout) {
        EXPECT_GE(Clock::now(), *deadline); // never before the deadline
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForTest,
    testing::Values(WaitCase{"ReadyDescriptor", true, false, false, false, EDeadline::None,
                             EWaitEnd::Ready, POLLIN, 0},
                    WaitCase{"HangUpIsReady", false, true, false, false, EDeadline::None,
                             EWaitEnd::Ready, 0, POLLHUP},
                    WaitCase{"BothReady", true, true, false, false, EDeadline::Soon,
                             EWaitEnd::Ready, POLLIN, POLLHUP},
                    WaitCase{"StopAlone", false, false, true, false, EDeadline::None,
                             EWaitEnd::Stopped, 0, 0},
                    WaitCase{"StopWinsOverReady", true, true, true, false, EDeadline::None,
                             EWaitEnd::Stopped, POLLIN, POLLHUP},
                    WaitCase{"DeadlinePasses", false, false, false, false, EDeadline::Soon,
                             EWaitEnd::Timeout, 0, 0},
                    WaitCase{"PassedDeadlineLooksOnce", true, false, false, false,
                             EDeadline::Passed, EWaitEnd::Ready, POLLIN, 0},
                    WaitCase{"PassedDeadlineNothingReady", false, false, false, false,
                             EDeadline::Passed, EWaitEnd::Timeout, 0, 0},
                    WaitCase{"StopSeenByALook", false, false, true, false, EDeadline::Passed,
                             EWaitEnd::Stopped, 0, 0},
                    WaitCase{"NegativeEntryLeftOut", false, true, false, true, EDeadline::Soon,
                             EWaitEnd::Timeout, 0, 0}),
    [](const testing::TestParamInfo<WaitCase> &info) { return info.param.name; });

TEST(WaitForStopTest, StopFromAnotherThreadEndsAWaitWithoutLimit)
{
    SPipe pipe;
    CEventFd stop;
    ASSERT_TRUE(pipe.read.IsValid() && stop.Create());
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.Signal();
    });
    SWaitFd item{pipe.read.Get(), POLLIN};
    EXPECT_EQ(WaitFor({&item, 1}, stop.Fd(), std::nullopt), EWaitEnd::Stopped);
    stopper.join();
}

TEST(WaitForStopTest, NoStopDescriptorWaitsForTheSetAlone)
{
    SPipe pipe;
    ASSERT_TRUE(pipe.read.IsValid());
    pipe.Put();
    SWaitFd item{pipe.read.Get(), POLLIN};
    EXPECT_EQ(WaitFor({&item, 1}, -1, DeadlineIn(1000)), EWaitEnd::Ready);
    EXPECT_EQ(item.revents, POLLIN);
}

TEST(WaitForStopTest, NegativeTimeoutIsNoDeadline)
{
    EXPECT_FALSE(DeadlineIn(-1).has_value());
    const auto before = Clock::now();
    const WaitDeadline deadline = DeadlineIn(100);
    ASSERT_TRUE(deadline.has_value());
    EXPECT_GE(*deadline, before + std::chrono::milliseconds(100));
}

// Signals sent to the waiting thread interrupt its ppoll with EINTR (a handler
// without SA_RESTART; ppoll is never restarted anyway). The wait must go on
// each time, with the time that is left.
std::atomic<int> g_nSignals{0};

void CountSignal(int)
{
    ++g_nSignals;
}

class WaitForSignalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        struct sigaction action = {};
        action.sa_handler = &CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &m_old), 0);
        g_nSignals = 0;
    }
    void TearDown() override { ::sigaction(SIGUSR1, &m_old, nullptr); }

    // Interrupts the thread until it has taken nCount signals; the thread must
    // still be waiting (bDone false) at the end for the signals to prove anything.
    static void Interrupt(pthread_t thread, int nCount, const std::atomic<bool> &bDone)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // into its wait
        while (g_nSignals.load() < nCount && !bDone.load()) {
            ::pthread_kill(thread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    struct sigaction m_old = {};
};

TEST_F(WaitForSignalTest, SignalsDoNotEndAWaitForADescriptor)
{
    SPipe pipe;
    CEventFd stop;
    ASSERT_TRUE(pipe.read.IsValid() && stop.Create());
    std::atomic<bool> bDone{false};
    EWaitEnd end = EWaitEnd::Failed;
    short revents = 0;
    std::thread waiter([&] {
        SWaitFd item{pipe.read.Get(), POLLIN};
        end = WaitFor({&item, 1}, stop.Fd(), DeadlineIn(30000));
        revents = item.revents;
        bDone = true;
    });
    Interrupt(waiter.native_handle(), 5, bDone);
    EXPECT_FALSE(bDone.load()) << "a signal ended the wait";
    pipe.Put();
    waiter.join();
    EXPECT_GE(g_nSignals.load(), 5);
    EXPECT_EQ(end, EWaitEnd::Ready);
    EXPECT_EQ(revents, POLLIN);
}

// Signals keep coming until the wait ends: a wait that started its time over
// after each one would never reach its deadline.
TEST_F(WaitForSignalTest, SignalsDoNotMoveTheDeadline)
{
    SPipe pipe;
    ASSERT_TRUE(pipe.read.IsValid());
    std::atomic<bool> bDone{false};
    EWaitEnd end = EWaitEnd::Failed;
    const auto deadline = Clock::now() + std::chrono::milliseconds(300);
    Clock::time_point ended;
    std::thread waiter([&] {
        SWaitFd item{pipe.read.Get(), POLLIN};
        end = WaitFor({&item, 1}, -1, deadline);
        ended = Clock::now();
        bDone = true;
    });
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    while (!bDone.load() && Clock::now() < giveUp) {
        ::pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool bEndedUnderSignals = bDone.load();
    waiter.join();
    EXPECT_TRUE(bEndedUnderSignals) << "the signals kept the wait from its deadline";
    EXPECT_GE(g_nSignals.load(), 5);
    EXPECT_EQ(end, EWaitEnd::Timeout);
    EXPECT_GE(ended, deadline);
}

TEST_F(WaitForSignalTest, SignalsDoNotHideTheStop)
{
    SPipe pipe;
    CEventFd stop;
    ASSERT_TRUE(pipe.read.IsValid() && stop.Create());
    std::atomic<bool> bDone{false};
    EWaitEnd end = EWaitEnd::Failed;
    std::thread waiter([&] {
        SWaitFd item{pipe.read.Get(), POLLIN};
        end = WaitFor({&item, 1}, stop.Fd(), std::nullopt);
        bDone = true;
    });
    Interrupt(waiter.native_handle(), 3, bDone);
    EXPECT_FALSE(bDone.load()) << "a signal ended the wait";
    stop.Signal();
    waiter.join();
    EXPECT_EQ(end, EWaitEnd::Stopped);
}

} // namespace
