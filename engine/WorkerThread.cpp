#include "engine/WorkerThread.h"

#include "model/TunData.h"

#include <chrono>
#include <cstdio>
#include <system_error>

bool CMyWorkerThread::Start(PFNJOB pfnJob, _TUNDATA *pEntry, std::function<void()> fnEnded)
{
    // Before the job can begin, so that no edit slips in before it does.
    if (pEntry)
        ++pEntry->nJobs;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::jthread([this](std::stop_token stop) { WorkerProc(std::move(stop)); });
        } catch (const std::system_error &) {
            if (pEntry)
                --pEntry->nJobs;
            return false;
        }
    }
    {
        std::lock_guard guard(m_lock);
        m_pfnJob = pfnJob;
        m_pEntry = pEntry;
        m_fnEnded = std::move(fnEnded);
        m_bFinished = false;
        m_bJobWaiting = true;
    }
    m_wake.notify_one();
    return true;
}

void CMyWorkerThread::Stop(int nWarnMs)
{
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    {
        std::unique_lock guard(m_lock);
        if (!m_finished.wait_for(guard, std::chrono::milliseconds(nWarnMs),
                                 [this] { return m_bFinished.load(); }))
            std::fprintf(stderr,
                         "velmora: a session job did not end within %d ms; waiting for it\n",
                         nWarnMs);
    }
    m_thread.join();
}

void CMyWorkerThread::WorkerProc(std::stop_token stop)
{
    m_stop = stop;
    for (;;) {
        {
            std::unique_lock guard(m_lock);
            // A job given before the stop still runs: its entry counts it, and
            // whoever waits for it is told of its end.
            m_wake.wait(guard, stop, [this] { return m_bJobWaiting; });
            if (!m_bJobWaiting)
                return; // stopped with no job to run
            m_bJobWaiting = false;
        }
        RunJob();
    }
}

void CMyWorkerThread::RunJob()
{
    try {
        m_pfnJob(this, m_pEntry);
    } catch (...) {
        // The jobs catch their own failures and mark the entry; this only keeps
        // an escaped one from ending the program.
        std::fputs("velmora: a session job ended with an exception\n", stderr);
    }
    // The entry stays until no job runs (removed entries are freed only then).
    if (m_pEntry)
        --m_pEntry->nJobs;
    // Taken before the worker counts as free: a new Start may replace it then.
    const std::function<void()> fnEnded = std::move(m_fnEnded);
    {
        std::lock_guard guard(m_lock);
        m_bFinished = true;
        m_finished.notify_all();
    }
    if (fnEnded)
        fnEnded();
}
