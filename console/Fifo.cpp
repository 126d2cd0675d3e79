/*
 * Keeps UTF-16 text in a ring of slots guarded by one mutex. Writers copy in at m_nIn through
 * Store(), the reader drains everything from m_nOut, and two condition variables link them:
 * storing into an empty ring wakes the relay, draining wakes waiting writers. Equal indexes mean
 * empty, so one slot stays unused.
 */
#include "console/Fifo.h"

#include <algorithm>
#include <cstring>

CFifo::CFifo() : m_aSlots(nSlots)
{
}

qsizetype CFifo::SizeLocked() const
{
    const qsizetype n = m_nIn - m_nOut;
    // Negative once the write index has wrapped: m_nIn 5 and m_nOut 32760 give -32755 + 32768 = 13
    // characters.
    return n < 0 ? n + nSlots : n;
}

qsizetype CFifo::Size() const
{
    std::lock_guard lock(m_mutex);
    return SizeLocked();
}

bool CFifo::IsClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_bClosed;
}

// Copies what fits, in at most two runs around the end of the ring. Caller holds the lock.
qsizetype CFifo::Store(const char16_t *pText, qsizetype nLength)
{
    const bool bWasEmpty = m_nIn == m_nOut;
    const qsizetype nCount = std::min(nLength, nSlots - 1 - SizeLocked());
    const qsizetype nFirst = std::min(nCount, nSlots - m_nIn);
    std::memcpy(m_aSlots.data() + m_nIn, pText, size_t(nFirst) * sizeof(char16_t));
    // With m_nIn at 32760 and 20 characters to store, 8 went to the end and 12 go to the start.
    std::memcpy(m_aSlots.data(), pText + nFirst, size_t(nCount - nFirst) * sizeof(char16_t));
    m_nIn = (m_nIn + nCount) % nSlots;
    // The relay waits only on an empty queue.
    if (bWasEmpty && nCount > 0)
        m_cvNotEmpty.notify_all();
    return nCount;
}

qsizetype CFifo::TryPush(const char16_t *pText, qsizetype nLength)
{
    std::lock_guard lock(m_mutex);
    return m_bClosed ? 0 : Store(pText, nLength);
}

qsizetype CFifo::Push(const char16_t *pText, qsizetype nLength, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    qsizetype nDone = 0;
    while (nDone < nLength) {
        m_cvNotFull.wait(lock, stop, [this] { return m_bClosed || SizeLocked() < nSlots - 1; });
        // A stop request also ends the wait. Text that still fits is stored even then; a full or
        // closed queue ends the loop.
        if (m_bClosed || SizeLocked() >= nSlots - 1)
            break;
        nDone += Store(pText + nDone, nLength - nDone);
    }
    return nDone;
}

qsizetype CFifo::PopAll(QString &strOut)
{
    std::lock_guard lock(m_mutex);
    const qsizetype nCount = SizeLocked();
    const qsizetype nFirst = std::min(nCount, nSlots - m_nOut);
    strOut.append(QStringView(m_aSlots.data() + m_nOut, nFirst));
    strOut.append(QStringView(m_aSlots.data(), nCount - nFirst));
    m_nOut = (m_nOut + nCount) % nSlots;
    if (nCount > 0)
        m_cvNotFull.notify_all();
    return nCount;
}

bool CFifo::WaitNotEmpty(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    m_cvNotEmpty.wait(lock, stop, [this] { return m_bClosed || SizeLocked() > 0; });
    // Closing alone does not hide queued text: this stays true until the queue is drained.
    return !stop.stop_requested() && SizeLocked() > 0;
}

void CFifo::Close()
{
    std::lock_guard lock(m_mutex);
    m_bClosed = true;
    m_cvNotFull.notify_all();
    m_cvNotEmpty.notify_all();
}
