#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

// The bounded character queue between the writers of one console and its window
// thread. A writer that finds it full waits for room, so no text is dropped on the
// way; Close() ends every wait for good when the console goes. One writer at a time
// (the console's writer lock sees to that), one reader: the window thread.
class CFifo
{
public:
    static constexpr qsizetype nSlots = 32768; // one slot stays free: 32767 characters fit

    CFifo();
    CFifo(const CFifo &) = delete;
    CFifo &operator=(const CFifo &) = delete;

    // Stores as much of the text as fits now and returns how many characters that was.
    qsizetype TryPush(const char16_t *pText, qsizetype nLength);
    // Stores all of the text, waiting for room whenever the queue is full. Returns
    // fewer characters only when the queue was closed or stop requested meanwhile.
    qsizetype Push(const char16_t *pText, qsizetype nLength, std::stop_token stop = {});
    // Window thread: appends every queued character to strOut and wakes waiting writers.
    qsizetype PopAll(QString &strOut);
    // Relay: waits until text is queued. False once stop is requested, or when the queue
    // is closed and empty.
    bool WaitNotEmpty(std::stop_token stop);

    void Close();
    bool IsClosed() const;
    qsizetype Size() const;

private:
    qsizetype SizeLocked() const;
    qsizetype Store(const char16_t *pText, qsizetype nLength);

    mutable std::mutex m_mutex;
    std::condition_variable_any m_cvNotFull;
    std::condition_variable_any m_cvNotEmpty;
    std::vector<char16_t> m_aSlots;
    qsizetype m_nIn = 0;  // next slot to write
    qsizetype m_nOut = 0; // next slot to read
    bool m_bClosed = false;
};
