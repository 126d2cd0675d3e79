/*
 * Carries a signal from its handler to the event loop. The handler adds one to an eventfd that it
 * finds through a global; the loop sees it readable and runs the callback. The destructor restores
 * the old handlers before it withdraws the descriptor.
 */
#include "platform/SignalWatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The handler can reach nothing but this.
std::atomic<int> g_fdSignal{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction g_saved[std::size(kSignals)];

} // namespace

CSignalWatcher::CSignalWatcher(std::function<void()> onSignal) : m_onSignal(std::move(onSignal))
{
    m_fd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_fd.IsValid())
        return;
    m_pNotifier = std::make_unique<QSocketNotifier>(m_fd.Get(), QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, m_pNotifier.get(),
                     [this] { OnActivated(); });
    // Stored before the handlers go in: the first signal must find it.
    g_fdSignal.store(m_fd.Get());

    struct sigaction action = {};
    action.sa_handler = &CSignalWatcher::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_bValid = true;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        m_bValid = ::sigaction(kSignals[i], &action, &g_saved[i]) == 0 && m_bValid;
}

CSignalWatcher::~CSignalWatcher()
{
    if (!m_fd.IsValid())
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_saved[i], nullptr);
    g_fdSignal.store(-1);
    m_pNotifier.reset();
}

void CSignalWatcher::Handler(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int nSavedErrno = errno;
    const int fd = g_fdSignal.load();
    if (fd >= 0) {
        const uint64_t nOne = 1;
        (void)!::write(fd, &nOne, sizeof nOne);
    }
    errno = nSavedErrno;
}

void CSignalWatcher::OnActivated()
{
    // One read empties the counter: three signals before this point add up to 3 and make one call.
    // Left unread, it would keep the notifier firing.
    uint64_t nCount = 0;
    (void)!::read(m_fd.Get(), &nCount, sizeof nCount);
    if (m_onSignal)
        m_onSignal();
}
