#include "engine/WorkerPool.h"

CMyWorkerThread *CWorkerPool::FindFreeWorker()
{
    for (const auto &pWorker : m_aWorkers) {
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
    if (bSetBusy)
        pEntry->SetState(ST_BUSY);
    return pWorker->Start(pfnJob, pEntry, std::move(fnEnded));
}

bool CWorkerPool::OnKeepAliveTimer(_TUNDATA *pInternet, PFNJOB pfnTest,
                                   std::function<void()> fnEnded)
{
    if (!m_testWorker.IsFinished())
        return false;
    // The copy changes only while no keep-alive job runs, so a job always walks a
    // stable list of children.
    m_testCopy.SetFields(pInternet->Fields());
    m_testCopy.pParent = pInternet->pParent;
    m_testCopy.dwState.store(pInternet->dwState.load());
    m_testCopy.pSessionWnd = pInternet->pSessionWnd;
    m_testCopy.aChildren.clear();
    for (_TUNDATA *pChild : pInternet->aChildren) {
        if (pChild->GetState() == ST_CONNECTED)
            m_testCopy.aChildren.push_back(pChild);
    }
    return m_testWorker.Start(pfnTest, &m_testCopy, std::move(fnEnded));
}

void CWorkerPool::Teardown()
{
    for (const auto &pWorker : m_aWorkers)
        pWorker->Stop();
    m_testWorker.Stop();
}

bool CWorkerPool::IsAnyJobRunning() const
{
    if (!m_testWorker.IsFinished())
        return true;
    for (const auto &pWorker : m_aWorkers) {
        if (!pWorker->IsFinished())
            return true;
    }
    return false;
}
