// A client that floods its standard error: the console takes it all without
// stalling the window thread and without growing past its bounds, and the text
// that stays is the newest, complete and in order.
#include "FaultSupport.h"
#include "ScriptedFixture.h"
#include "console/ChildFrame.h"
#include "console/OutBox.h"
#include "engine/SessionJobs.h"
#include "tests/support/CountingOut.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <set>

#ifndef VELMORA_FAULT_FLOOD_MB
#define VELMORA_FAULT_FLOOD_MB 50
#endif

namespace {

constexpr qint64 kFloodBytes = qint64(VELMORA_FAULT_FLOOD_MB) << 20;

struct CFloodCase
{
    const char *pszName;
    int nWidth; // characters per line with its line end; 0: no line ends at all
};

void PrintTo(const CFloodCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class StderrFloodTest : public CScriptedFixture, public testing::WithParamInterface<CFloodCase>
{
protected:
    // Runs this thread's events until pfnDone holds; false after nTimeoutMs.
    static bool RunEventsUntil(const std::function<bool()> &pfnDone, int nTimeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (!pfnDone()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }
};

TEST_P(StderrFloodTest, ConsoleStaysResponsiveAndBoundedAndKeepsTheNewestText)
{
    const int nWidth = GetParam().nWidth;
    CChildFrame frame;
    frame.resize(800, 600);
    frame.show();
    COutBox *pBox = frame.Console();
    CCountingOut counter(frame.GetStdOut());
    // Whole lines only, and a line end after an endless line: the end mark starts
    // a line of its own.
    const qint64 nBytes = nWidth > 0 ? kFloodBytes / nWidth * nWidth : kFloodBytes;
    const QByteArray endMark = nWidth > 0 ? "flood done\n" : "\nflood done\n";
    const QByteArray script = "flood " + QByteArray::number(nBytes) + ' ' +
                              QByteArray::number(nWidth) + "\nstderr " +
                              QByteArray(endMark).replace('\n', "\\n") + '\n' + kUp;
    _TUNDATA *flooder = Server("flooder", script, &counter);
    _TUNDATA *quiet = Server("quiet", kUp);

    // A timer of the window thread notes how far the flood had come at each tick.
    std::vector<qint64> aTicks;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] { aTicks.push_back(counter.Count()); });
    timer.start();
    ASSERT_TRUE(pool.StartJob(DoConnect, flooder, true));
    ASSERT_TRUE(pool.StartJob(DoConnect, quiet, true));
    const bool bDone = RunEventsUntil(
        [&] {
            // The view follows the kept text at its own pace: done once it shows the end.
            return !pool.IsAnyJobRunning() &&
                   pBox->toPlainText().endsWith(QStringLiteral("flood done\n"));
        },
        600000);
    timer.stop();
    ASSERT_TRUE(bDone) << "the flood did not reach the console; " << counter.Count()
                       << " characters did";
    EXPECT_EQ(flooder->GetState(), ST_CONNECTED);
    EXPECT_EQ(quiet->GetState(), ST_CONNECTED);
    // Every character went into the console: its queue makes writers wait, it
    // never drops anything.
    EXPECT_EQ(counter.Count(), nBytes + endMark.size());

    // Responsive: the window thread's timer kept ticking all through the flood.
    std::set<qint64> aDuring;
    for (qint64 n : aTicks) {
        if (n > 0 && n < nBytes)
            aDuring.insert(n);
    }
    EXPECT_GE(aDuring.size(), 20u)
        << "ticks at only " << aDuring.size() << " points of the flood, of " << aTicks.size();

    // Bounded: the kept lines, the characters and the shown document.
    const COutText &kept = pBox->KeptText();
    EXPECT_LE(kept.LineCount(), COutText::nDefaultMaxLines);
    EXPECT_LE(kept.Text().size(), qsizetype(COutText::nDefaultMaxLines) *
                                      (nWidth > 0 ? nWidth : COutText::nMaxLineLength + 1));
    EXPECT_LE(pBox->document()->blockCount(), COutText::nDefaultMaxLines + 1);
    EXPECT_EQ(pBox->document()->characterCount(), kept.Text().size() + 1);

    // Nothing lost of what is kept: the newest text, in order, up to the last byte.
    const QStringList aLines = kept.Text().toString().split(u'\n');
    ASSERT_GE(aLines.size(), 3);
    EXPECT_EQ(aLines.mid(aLines.size() - 2), QStringList({"flood done", ""}));
    const QStringList aFlood = aLines.mid(0, aLines.size() - 2);
    qsizetype nFirstWrong = -1;
    if (nWidth > 0) {
        // Numbered lines: the last ones of the flood, each whole.
        const qint64 nLast = nBytes / nWidth - 1;
        for (qsizetype i = 0; i < aFlood.size() && nFirstWrong < 0; ++i) {
            const qint64 nExpected = nLast - (aFlood.size() - 1 - i);
            if (aFlood[i].left(9).toLongLong() != nExpected || aFlood[i].size() != nWidth - 1)
                nFirstWrong = i;
        }
    } else {
        // One endless line, kept as its newest pieces: the digits run on without
        // a gap from piece to piece, and end where the flood ended.
        const QString strDigits = aFlood.join(QString());
        for (qsizetype i = 0; i < strDigits.size() && nFirstWrong < 0; ++i) {
            const qint64 nOffset = nBytes - strDigits.size() + i;
            if (strDigits[i] != QChar(u'0' + int(nOffset % 10)))
                nFirstWrong = i;
        }
    }
    EXPECT_EQ(nFirstWrong, -1) << "the kept text goes wrong there";

    DoDisconnect(nullptr, internet);
    pool.Teardown();
}

INSTANTIATE_TEST_SUITE_P(Faults, StderrFloodTest,
                         testing::Values(CFloodCase{"Lines", 80}, CFloodCase{"OneEndlessLine", 0}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
