#include "ConsoleTestSupport.h"

#include "console/Fifo.h"
#include "console/OutBox.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The lines of one write must appear together and in order, starting at line nFrom.
void ExpectRun(const QStringList &aLines, qsizetype nFrom, const QString &strWritten)
{
    const QStringList aWritten = QString(strWritten).remove(u'\r').split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(aLines.mid(nFrom, aWritten.size()) == aWritten) << "run at line " << nFrom;
}

// One write larger than the queue completes once the window thread took the first part.
TEST(ConsoleThreads, WorkerWriteLargerThanTheQueueCompletesWhole)
{
    const CHangGuard guard("WorkerWriteLargerThanTheQueueCompletesWhole");
    COutBox box;
    box.show();
    const QString strText = TaggedLines(u'w', 1, 800, 123); // 800 x 125 = 100,000 characters
    ASSERT_EQ(strText.size(), 100000);
    auto writer =
        std::async(std::launch::async, [&] { return box.Printf("%ls", qUtf16Printable(strText)); });
    ASSERT_TRUE(WaitUntil([&] { return writer.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(writer.get(), 100000);
    ASSERT_TRUE(WaitUntil([&] { return ShownLines(box).size() == 800; }));
    EXPECT_EQ(box.toPlainText(), QString(strText).remove(u'\r'));
}

// Each write is larger than the queue, so the writers would interleave if they could.
TEST(ConsoleThreads, TwoWritersNeverInterleaveWithinOneWrite)
{
    const CHangGuard guard("TwoWritersNeverInterleaveWithinOneWrite");
    COutBox box;
    box.show();
    const QString strA = TaggedLines(u'A', 1, 400, 100);
    const QString strB = TaggedLines(u'B', 1, 400, 100);
    std::thread a([&] { box.Print(strA); });
    std::thread b([&] { box.Print(strB); });
    const bool bShown = WaitUntil([&] { return ShownLines(box).size() == 800; });
    a.join();
    b.join();
    ASSERT_TRUE(bShown);
    const QStringList aLines = ShownLines(box);
    const bool bAFirst = aLines.front().startsWith(u'A');
    ExpectRun(aLines, 0, bAFirst ? strA : strB);
    ExpectRun(aLines, 400, bAFirst ? strB : strA);
}

// The window thread writes while a worker holds the writer lock and waits for room
// that only the window thread can make: neither may hang, and both writes stay whole.
TEST(ConsoleThreads, WindowThreadWritesWhileAWorkerWaitsOnTheFullQueue)
{
    const CHangGuard guard("WindowThreadWritesWhileAWorkerWaitsOnTheFullQueue");
    COutBox box;
    box.show();
    const QString strWorker = TaggedLines(u'W', 1, 500, 100);
    std::thread worker([&] { box.Print(strWorker); });
    while (box.QueuedChars() < CFifo::nSlots - 1)
        std::this_thread::sleep_for(1ms); // no events run: the queue fills and stays full
    const QString strWindow = TaggedLines(u'G', 1, 300, 100);
    box.Print(strWindow);
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return ShownLines(box).size() == 800; }));
    const QStringList aLines = ShownLines(box);
    ExpectRun(aLines, 0, strWorker);
    ExpectRun(aLines, 500, strWindow);
}

// The relay waits for a notification the window thread never takes; destroying the
// console must end it at once, and the notification must die with the console.
TEST(ConsoleThreads, RelayEndsAtOnceWhenItsConsoleGoesWithTextQueued)
{
    const CHangGuard guard("RelayEndsAtOnceWhenItsConsoleGoesWithTextQueued");
    auto pBox = std::make_unique<COutBox>();
    pBox->Print(u"never shown\r\n");
    while (pBox->Relay().PostedCount() == 0)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(pBox->QueuedChars(), 13);
    pBox.reset();
    QCoreApplication::processEvents();
}

} // namespace
