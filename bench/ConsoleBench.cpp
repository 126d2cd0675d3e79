#include "BenchGui.h"
#include "console/OutBox.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

// A chatty ssh client (verbose debug output, a progress meter) writes far faster than
// anyone reads. The console must keep up without starving the window thread; the
// yardstick is the usual Qt idiom, one queued appendPlainText per line into a
// QPlainTextEdit capped at 1000 blocks. Each run writes 200,000 lines of 80
// characters from a worker thread into a shown view and ends when the last line is
// in the view; it reports lines per second and the window thread's CPU seconds.
namespace {

constexpr int nLines = 200000;
const char *const pszFiller =
    "........................................................................."; // 73

QString LastLine()
{
    return QString::asprintf("%06d %s", nLines - 1, pszFiller);
}

struct Totals
{
    double dSeconds = 0;
    double dGuiCpu = 0;
    int nRuns = 0;

    void Report(benchmark::State &state) const
    {
        if (nRuns == 0)
            return;
        state.counters["lines_per_s"] = double(nLines) * nRuns / dSeconds;
        state.counters["gui_cpu_s"] = dGuiCpu / nRuns;
    }
};

// Runs the window thread's event loop while the writer runs, until fnShown holds.
void Measure(benchmark::State &state, Totals &totals, QPlainTextEdit &view,
             const std::function<void()> &fnWrite, const std::function<bool()> &fnShown)
{
    view.resize(800, 600);
    view.show();
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    const double dCpuStart = ThreadCpuSeconds();
    std::thread writer(fnWrite);
    while (!fnShown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double dCpu = ThreadCpuSeconds() - dCpuStart;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    writer.join();
    state.SetIterationTime(elapsed.count());
    totals.dSeconds += elapsed.count();
    totals.dGuiCpu += dCpu;
    ++totals.nRuns;
}

void BM_Console_Own(benchmark::State &state)
{
    if (!BenchApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    const QString strLast = LastLine();
    Totals totals;
    for (auto _ : state) {
        COutBox box;
        CStdOut &out = box;
        Measure(
            state, totals, box,
            [&out] {
                for (int n = 0; n < nLines; ++n)
                    out.Printf("%06d %s\r\n", n, pszFiller);
            },
            [&] {
                const QTextBlock last = box.document()->lastBlock().previous();
                return last.isValid() && last.text() == strLast;
            });
    }
    totals.Report(state);
}
BENCHMARK(BM_Console_Own)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Console_QtAppend(benchmark::State &state)
{
    if (!BenchApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    const QString strLast = LastLine();
    Totals totals;
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.setMaximumBlockCount(1000);
        Measure(
            state, totals, edit,
            [&edit] {
                for (int n = 0; n < nLines; ++n) {
                    const QString strLine = QString::asprintf("%06d %s", n, pszFiller);
                    QMetaObject::invokeMethod(
                        &edit, [&edit, strLine] { edit.appendPlainText(strLine); },
                        Qt::QueuedConnection);
                }
            },
            [&] { return edit.document()->lastBlock().text() == strLast; });
    }
    totals.Report(state);
}
// One run: it takes the better part of a minute.
BENCHMARK(BM_Console_QtAppend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
