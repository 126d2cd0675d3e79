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

// Runs one job at a time on a thread of its own, which stays for the next job:
// a keep-alive round of many servers makes no threads. Threads are never
// killed: a job only ever blocks in waits that end when its session's client
// ends, so teardown ends the clients first and then joins every worker.
class CMyWorkerThread
{
public:
    CMyWorkerThread() = default;
    ~CMyWorkerThread() { Stop(); }
    CMyWorkerThread(const CMyWorkerThread &) = delete;
    CMyWorkerThread &operator=(const CMyWorkerThread &) = delete;

    // Runs pfnJob(this, pEntry) on the worker's thread, made at the first job;
    // false when no thread could be made (the job does not run). The previous
    // job must have ended. fnEnded, when given, is called on the worker's
    // thread once the job has ended and the worker is free (the entry may be
    // gone by then: it must not be used).
    bool Start(PFNJOB pfnJob, _TUNDATA *pEntry, std::function<void()> fnEnded = {});
    // Marks the stop request and joins the thread. When the job has not ended
    // within nWarnMs, says so on standard error and keeps waiting for it.
    void Stop(int nWarnMs = 10000);
    // True when no job was started or the last one has ended.
    bool IsFinished() const { return m_bFinished.load(); }
    // Asked by the job, on the worker's own thread: the worker is being stopped.
    bool StopRequested() const { return m_stop.stop_requested(); }
    _TUNDATA *Entry() const { return m_pEntry; }

private:
    void WorkerProc(std::stop_token stop);
    void RunJob();

    std::jthread m_thread;
    std::stop_token m_stop; // the thread's; written and read on it
    PFNJOB m_pfnJob = nullptr;
    _TUNDATA *m_pEntry = nullptr;
    std::function<void()> m_fnEnded;
    std::atomic<bool> m_bFinished{true};
    bool m_bJobWaiting = false; // under m_lock: Start gave a job the thread has not taken
    std::mutex m_lock;
    std::condition_variable_any m_wake; // a job was given, or the stop requested
    std::condition_variable m_finished;
};
