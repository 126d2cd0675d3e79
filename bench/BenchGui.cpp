/*
 * Gives console benchmarks a Qt application object and a CPU clock that leaves out time spent
 * waiting.
 */
#include "BenchGui.h"

#include <QApplication>

#include <ctime>

QApplication *BenchApplication()
{
    if (auto *pApp = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return pApp;
    if (QCoreApplication::instance())
        return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char szName[] = "velmora-bench";
    static char *argv[] = {szName, nullptr};
    return new QApplication(argc, argv);
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
