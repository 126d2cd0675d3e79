/*
 * Hands each job to an idle worker, or to a new one when all are busy, so jobs never queue.
 */
#include "engine/WorkerPool.h"

CMyWorkerThread *CWorkerPool::FindFreeWorker()
{
    for (const auto &pWorker : m_aWorkers) {
        // Finding a worker does not reserve it: until Start marks it unfinished, a second call
        // returns the same one.
        if (pWorker->IsFinished())
            return pWorker.get();
    }
    m_aWorkers.push_back(std::make_unique<CMyWorkerThread>());
    return m_aWorkers.back().get();
}

bool CWorkerPool::StartJob(PFNJOB pfnJob, _TUNDATA *pEntry, bool bSetBusy,
                           std::function<void()> fnEnded)
{
    CMyWorkerThread *pWorker = FindFreeWorker();
    // Set before Start, as the job may run at once and busy must not overwrite the state it sets.
    if (bSetBusy)
        pEntry->SetState(ST_BUSY);
    return pWorker->Start(pfnJob, pEntry, std::move(fnEnded));
}

void CWorkerPool::Teardown()
{
    for (const auto &pWorker : m_aWorkers)
        pWorker->Stop();
}

bool CWorkerPool::IsAnyJobRunning() const
{
    for (const auto &pWorker : m_aWorkers) {
        if (!pWorker->IsFinished())
            return true;
    }
    return false;
}
