// A worker's call on the window thread: it runs there and the worker waits for
// it, a stop ends the wait and the call never runs, and a call that Qt drops
// unrun releases its waiter even without a stop.
#include "platform/GuiCall.h"
#include "platform/EventFd.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// Runs events on this (the window) thread until the worker's call returned.
bool RunEventsUntil(std::future<bool> &result)
{
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

TEST(GuiCallTest, RunsOnTheWindowThreadWhileTheWorkerWaits)
{
    QObject context;
    CEventFd stop;
    ASSERT_TRUE(stop.Create());
    std::atomic<QThread *> pRanOn{nullptr};
    auto result = std::async(std::launch::async, [&] {
        return CallOnGuiThread(&context, stop.Fd(), [&] { pRanOn = QThread::currentThread(); });
    });
    EXPECT_TRUE(RunEventsUntil(result));
    EXPECT_EQ(pRanOn.load(), QThread::currentThread());
}

TEST(GuiCallTest, StopEndsTheWaitAndTheCallNeverRuns)
{
    QObject context;
    CEventFd stop;
    ASSERT_TRUE(stop.Create());
    stop.Signal();
    std::atomic<bool> bRan{false};
    auto result = std::async(std::launch::async, [&] {
        return CallOnGuiThread(&context, stop.Fd(), [&] { bRan = true; });
    });
    EXPECT_FALSE(result.get()); // no events run meanwhile
    QCoreApplication::processEvents();
    EXPECT_FALSE(bRan.load());
}

TEST(GuiCallTest, DroppedCallReleasesAWaiterWithoutStop)
{
    QObject context;
    std::atomic<bool> bRan{false};
    auto result = std::async(std::launch::async,
                             [&] { return CallOnGuiThread(&context, -1, [&] { bRan = true; }); });
    // What a destroyed context does to its pending calls, without running any.
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::removePostedEvents(&context);
    EXPECT_FALSE(result.get());
    QCoreApplication::processEvents();
    EXPECT_FALSE(bRan.load());
}

} // namespace
