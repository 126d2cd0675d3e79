#include "console/OutLink.h"

#include "console/OutBox.h"

COutLink::COutLink(COutBox *pBox) : m_pBox(pBox)
{
}

COutLink::~COutLink()
{
    Detach();
}

// The link's own lock is never held while a write runs, so the window thread can
// always detach, and may itself write, while a worker waits for room in the queue.
void COutLink::Write(QStringView text)
{
    WriteUntil(text, std::stop_token());
}

void COutLink::WriteUntil(QStringView text, std::stop_token stop)
{
    COutBox *pBox;
    {
        std::lock_guard lock(m_mutex);
        pBox = m_pBox;
        if (!pBox)
            return;
        ++m_nWriters;
    }
    pBox->Print(text, std::move(stop));
    std::lock_guard lock(m_mutex);
    if (--m_nWriters == 0)
        m_cvIdle.notify_all();
}

void COutLink::Detach()
{
    std::unique_lock lock(m_mutex);
    COutBox *pBox = m_pBox;
    m_pBox = nullptr;
    if (!pBox)
        return;
    lock.unlock();
    pBox->CloseQueue();
    lock.lock();
    m_cvIdle.wait(lock, [this] { return m_nWriters == 0; });
}
