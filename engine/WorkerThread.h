#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

struct _TUNDATA;
class CMyWorkerThread;

// The form of every session job: it works on one entry and returns 0.
using PFNJOB = int (*)(CMyWorkerThread *pWorker, _TUNDATA *pEntry);

// Runs one job at a time on a thread of its own. A worker is reused once its job
// has ended. Threads are never killed: a job only ever blocks in waits that end
// when its session's client ends, so teardown ends the clients first and then
// joins every worker.
class CMyWorkerThread
{
public:
    CMyWorkerThread() = default;
    ~CMyWorkerThread() { Stop(); }
    CMyWorkerThread(const CMyWorkerThread &) = delete;
    CMyWorkerThread &operator=(const CMyWorkerThread &) = delete;

    // Runs pfnJob(this, pEntry) on a new thread; false when no thread could be
    // made (the job does not run). The previous job must have ended. fnEnded,
    // when given, is called on the worker's thread once the job has ended and
    // the worker is free (the entry may be gone by then: it must not be used).
    bool Start(PFNJOB pfnJob, _TUNDATA *pEntry, std::function<void()> fnEnded = {});
    // Marks the stop request and joins the thread. When the job has not ended
    // within nWarnMs, says so on standard error and keeps waiting for it.
    void Stop(int nWarnMs = 10000);
    // True when no thread was started or its job has ended.
    bool IsFinished() const { return m_bFinished.load(); }

    // Asked by the job, on the worker's own thread.
    bool StopRequested() const { return m_stop.stop_requested(); }
    _TUNDATA *Entry() const { return m_pEntry; }

private:
    void WorkerProc(std::stop_token stop);

    std::jthread m_thread;
    std::stop_token m_stop; // the running job's; written and read on its thread
    PFNJOB m_pfnJob = nullptr;
    _TUNDATA *m_pEntry = nullptr;
    std::function<void()> m_fnEnded;
    std::atomic<bool> m_bFinished{true};
    std::mutex m_lock;
    std::condition_variable m_finished;
};
