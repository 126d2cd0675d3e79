#include "console/RelayThread.h"

#include "console/ConsoleLogging.h"
#include "console/Fifo.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kFrame(16);
// An answer slower than this held the writers back long enough to be worth a trace.
constexpr std::chrono::milliseconds kSlowAnswer(250);

} // namespace

CRelayThread::CRelayThread(CFifo &fifo, QObject *pWindow, std::function<void()> fnTake)
    : m_fifo(fifo), m_pWindow(pWindow), m_fnTake(std::move(fnTake))
{
}

CRelayThread::~CRelayThread()
{
    Stop();
}

void CRelayThread::Start()
{
    if (!m_thread.joinable())
        m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void CRelayThread::Stop()
{
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    m_thread.join();
    m_thread = std::jthread();
}

void CRelayThread::Run(std::stop_token stop)
{
    // An answer shows that the window thread runs its events: for one display frame
    // after it, text is taken in without asking again, so that a flood costs the
    // window thread one answer a frame.
    auto stepEnd = std::chrono::steady_clock::time_point::min();
    while (m_fifo.WaitNotEmpty(stop)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= stepEnd) {
            if (!NotifyAndWait(stop))
                return;
            stepEnd = std::chrono::steady_clock::now() + kFrame;
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(stepEnd - kFrame - now);
            if (waited >= kSlowAnswer)
                qCDebug(lcConsole)
                    << "the window thread took" << waited.count() << "ms to take queued text in";
        }
        m_fnTake();
    }
}

// The call is posted to the window object, so it dies with the window's pending
// events if the window goes first. It captures the relay, which is safe because the
// window stops its relay before it is destroyed and runs no events in between.
bool CRelayThread::NotifyAndWait(std::stop_token stop)
{
    {
        std::lock_guard lock(m_mutex);
        m_bHandled = false;
    }
    ++m_nPosted;
    QMetaObject::invokeMethod(
        m_pWindow,
        [this] {
            std::lock_guard lock(m_mutex);
            m_bHandled = true;
            m_cvHandled.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    return m_cvHandled.wait(lock, stop, [this] { return m_bHandled; });
}
