#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class CFifo;
class QObject;

// Moves a console's queued text to its window thread: while text is queued it asks
// the window thread to take it and waits until that was done, so that it never asks
// twice for the same text. Unlike a blocking queued call, both waits also end on the
// stop request, so the relay ends at once when its console goes, queued text or not.
class CRelayThread
{
public:
    // fnTextReady runs on pWindow's thread; pWindow must outlive the relay.
    CRelayThread(CFifo &fifo, QObject *pWindow, std::function<void()> fnTextReady);
    ~CRelayThread();
    CRelayThread(const CRelayThread &) = delete;
    CRelayThread &operator=(const CRelayThread &) = delete;

    // Throws std::system_error when no thread can be created.
    void Start();
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    // Notifications sent so far; lets tests catch the relay while it waits.
    unsigned PostedCount() const { return m_nPosted.load(); }

private:
    void Run(std::stop_token stop);
    bool NotifyAndWait(std::stop_token stop);

    CFifo &m_fifo;
    QObject *m_pWindow;
    std::function<void()> m_fnTextReady;
    std::mutex m_mutex;
    std::condition_variable_any m_cvHandled;
    bool m_bHandled = false;
    std::atomic<unsigned> m_nPosted{0};
    std::jthread m_thread;
};
