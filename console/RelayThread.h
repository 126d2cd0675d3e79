#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class CFifo;
class QObject;

// Takes a console's queued text in, on its own thread but in step with the window
// thread: while text is queued it posts a call to the window thread, waits until that
// call ran, and then takes the text, and goes on taking it without asking for one
// display frame. The window thread only answers, once a frame however fast the text
// comes; one that runs no events holds the writers back at the full queue (where a
// teardown releases them) within a frame, rather than having text taken in that it
// would not show. Unlike a blocking queued call, both waits also
// end on the stop request, so the relay ends at once when its console goes, queued
// text or not.
class CRelayThread
{
public:
    // fnTake runs on the relay thread; pWindow must outlive the relay.
    CRelayThread(CFifo &fifo, QObject *pWindow, std::function<void()> fnTake);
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
    std::function<void()> m_fnTake;
    std::mutex m_mutex;
    std::condition_variable_any m_cvHandled;
    bool m_bHandled = false;
    std::atomic<unsigned> m_nPosted{0};
    std::jthread m_thread;
};
