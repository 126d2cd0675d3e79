#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <thread>

// Runs this thread's events until pfnDone holds; false after nTimeoutMs. The
// session host lives on the thread that made it and works only through its
// timers, so a wait for what it does must keep them running. The jobs report
// through the entries' state words without any event, hence the short naps.
template <class Done>
bool RunEventsUntil(Done &&pfnDone, int nTimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!pfnDone()) {
        if (clock.elapsed() >= nTimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs this thread's events for nMs, whatever happens meanwhile.
inline void RunEventsFor(int nMs)
{
    RunEventsUntil([] { return false; }, nMs);
}
