#include "console/Fifo.h"

#include <gtest/gtest.h>

#include <future>
#include <stop_token>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString g_strBig(40000, QChar(u'x'));

TEST(Fifo, HoldsOneCharacterLessThanItsSlotsAndKeepsOrderAcrossTheWrap)
{
    CFifo fifo;
    EXPECT_EQ(fifo.TryPush(QStringView(g_strBig).utf16(), g_strBig.size()), CFifo::nSlots - 1);
    QString strOut;
    fifo.PopAll(strOut);
    const QString strWrapped = QStringLiteral("0123456789").repeated(100);
    EXPECT_EQ(fifo.TryPush(QStringView(strWrapped).utf16(), strWrapped.size()), strWrapped.size());
    strOut.clear();
    EXPECT_EQ(fifo.PopAll(strOut), strWrapped.size());
    EXPECT_EQ(strOut, strWrapped);
    EXPECT_EQ(fifo.Size(), 0);
}

// A writer larger than the queue completes once the reader has taken the first part,
// and nothing is lost on the way.
TEST(Fifo, WriterWaitsForRoomAndLosesNothing)
{
    CFifo fifo;
    auto writer = std::async(std::launch::async, [&] {
        return fifo.Push(QStringView(g_strBig).utf16(), g_strBig.size());
    });
    QString strOut;
    std::stop_source stop;
    while (strOut.size() < g_strBig.size() && fifo.WaitNotEmpty(stop.get_token()))
        fifo.PopAll(strOut);
    EXPECT_EQ(writer.get(), g_strBig.size());
    EXPECT_EQ(strOut, g_strBig);
}

TEST(Fifo, CloseReleasesAWriterWaitingOnTheFullQueue)
{
    CFifo fifo;
    auto writer = std::async(std::launch::async, [&] {
        return fifo.Push(QStringView(g_strBig).utf16(), g_strBig.size());
    });
    while (fifo.Size() < CFifo::nSlots - 1)
        std::this_thread::sleep_for(1ms);
    fifo.Close();
    EXPECT_EQ(writer.get(), CFifo::nSlots - 1);
    EXPECT_EQ(fifo.TryPush(u"late", 4), 0);
}

// A writer a teardown must not wait for: its stop releases it, but unlike Close the
// queue stays open for the others, and a later write with the same token stores
// what fits without waiting.
TEST(Fifo, StopReleasesAWriterWaitingOnTheFullQueueAndKeepsItOpen)
{
    CFifo fifo;
    std::stop_source stop;
    auto writer = std::async(std::launch::async, [&] {
        return fifo.Push(QStringView(g_strBig).utf16(), g_strBig.size(), stop.get_token());
    });
    while (fifo.Size() < CFifo::nSlots - 1)
        std::this_thread::sleep_for(1ms);
    stop.request_stop();
    EXPECT_EQ(writer.get(), CFifo::nSlots - 1);
    EXPECT_FALSE(fifo.IsClosed());

    QString strOut;
    EXPECT_EQ(fifo.PopAll(strOut), CFifo::nSlots - 1);
    EXPECT_EQ(fifo.Push(QStringView(g_strBig).utf16(), g_strBig.size(), stop.get_token()),
              CFifo::nSlots - 1);
    EXPECT_EQ(fifo.TryPush(u"more", 4), 0);
}

TEST(Fifo, WaitForTextEndsOnStopRequest)
{
    CFifo fifo;
    std::stop_source stop;
    auto waiter =
        std::async(std::launch::async, [&] { return fifo.WaitNotEmpty(stop.get_token()); });
    stop.request_stop();
    EXPECT_FALSE(waiter.get());
}

} // namespace
