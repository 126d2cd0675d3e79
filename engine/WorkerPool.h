#pragma once

#include "engine/WorkerThread.h"
#include "model/TunData.h"

#include <memory>
#include <vector>

// The session host's workers: they grow when all are busy and never shrink.
// Used on the GUI thread only.
class CWorkerPool
{
public:
    CWorkerPool() = default;
    ~CWorkerPool() { Teardown(); }
    CWorkerPool(const CWorkerPool &) = delete;
    CWorkerPool &operator=(const CWorkerPool &) = delete;

    // The first worker whose job has ended, or a new one appended to the pool.
    CMyWorkerThread *FindFreeWorker();

    // Runs pfnJob on pEntry on a free worker. With bSetBusy the entry is set busy
    // first (Connect); a Disconnect leaves the state to the job. fnEnded: see
    // CMyWorkerThread::Start.
    bool StartJob(PFNJOB pfnJob, _TUNDATA *pEntry, bool bSetBusy,
                  std::function<void()> fnEnded = {});

    // Joins every worker. The caller ends the ssh clients first, so that every
    // job returns.
    void Teardown();

    bool IsAnyJobRunning() const;
    size_t WorkerCount() const { return m_aWorkers.size(); }

private:
    std::vector<std::unique_ptr<CMyWorkerThread>> m_aWorkers;
};
