// A client that floods its standard error with 50 MB, through the real path: the
// session's stderr relay, the console's queue and relay thread, and a shown
// console on the window thread. Reports how long the flood took, how much of that
// time the window thread spent working (its share: CPU seconds over wall
// seconds), and how many events of a 10 ms timer the window thread still ran.
// Two shapes: 80-character lines, and one line without any line end.
#include "BenchGui.h"
#include "console/ChildFrame.h"
#include "console/OutBox.h"
#include "engine/SshSession.h"
#include "tests/support/CountingOut.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>

namespace {

constexpr qint64 kFloodBytes = 50LL << 20;

// The stand-in client: writes the flood to its standard error, then waits for
// its input to end.
QString WriteFlooder(const QTemporaryDir &dir, bool bLines)
{
    const QString strPath = dir.filePath("flooder");
    QFile file(strPath);
    file.open(QIODevice::WriteOnly);
    const QByteArray size = QByteArray::number(kFloodBytes);
    file.write("#!/bin/sh\n" +
               (bLines ? "yes '" + QByteArray(79, '.') + "' | head -c " + size + " >&2\n"
                       : "head -c " + size + " /dev/zero | tr '\\0' 'x' >&2\n") +
               "cat > /dev/null\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return strPath;
}

void BM_Fault_StderrFlood(benchmark::State &state)
{
    if (!BenchApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    const bool bLines = state.range(0) != 0;
    QTemporaryDir dir;
    const QString strFlooder = WriteFlooder(dir, bLines);
    double dSeconds = 0, dGuiCpu = 0;
    qint64 nTicks = 0;
    int nRuns = 0;
    for (auto _ : state) {
        CChildFrame frame;
        frame.resize(800, 600);
        frame.show();
        QCoreApplication::processEvents();
        CCountingOut counter(frame.GetStdOut());
        CSshSession session(strFlooder, QStringLiteral("/bin/false"), &counter);
        qint64 nRunTicks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] { ++nRunTicks; });
        timer.start();

        const auto start = std::chrono::steady_clock::now();
        const double dCpuStart = ThreadCpuSeconds();
        if (!session.Launch(QStringLiteral("/dev/null"), QStringLiteral("SSH_flood"), {},
                            &counter)) {
            state.SkipWithError("cannot start the flooding client");
            return;
        }
        // The window thread sleeps between events, as in the program's event loop, so
        // that its share counts the console's work and not this loop; the timer wakes
        // it at least every 10 ms.
        while (counter.Count() < kFloodBytes)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The last batch is in the console once the queue is empty again.
        while (frame.Console()->QueuedChars() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double dCpu = ThreadCpuSeconds() - dCpuStart;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        timer.stop();
        state.SetIterationTime(elapsed.count());
        session.Stop();
        dSeconds += elapsed.count();
        dGuiCpu += dCpu;
        nTicks += nRunTicks;
        ++nRuns;
    }
    if (nRuns == 0)
        return;
    state.counters["MB_per_s"] = double(kFloodBytes) * nRuns / dSeconds / 1e6;
    state.counters["gui_share"] = dGuiCpu / dSeconds;
    state.counters["timer_ticks_per_s"] = double(nTicks) / dSeconds;
}
BENCHMARK(BM_Fault_StderrFlood)
    ->ArgName("lines")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
