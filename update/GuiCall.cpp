/*
 * Runs a function on the thread of a Qt object while the calling thread blocks until it is done or
 * a stop descriptor fires. Both sides share an SCall through a shared_ptr, since the queued lambda
 * may outlast a caller that gave up. The caller must be on another thread than pContext's, whose
 * event loop has to run the lambda.
 */
#include "update/GuiCall.h"

#include "platform/EventFd.h"

#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <memory>
#include <mutex>
#include <poll.h>

namespace {

struct SCall
{
    std::mutex mutex;
    bool bStarted = false;
    bool bGivenUp = false;
    CEventFd done;
    std::function<void()> fn;
};

} // namespace

bool CallOnGuiThread(QObject *pContext, int nStopFd, std::function<void()> fn)
{
    auto pCall = std::make_shared<SCall>();
    if (!pCall->done.Create())
        return false;
    pCall->fn = std::move(fn);
    QMetaObject::invokeMethod(
        pContext,
        [pCall] {
            {
                std::lock_guard lock(pCall->mutex);
                if (pCall->bGivenUp)
                    return;
                pCall->bStarted = true;
            }
            pCall->fn();
            pCall->done.Signal();
        },
        Qt::QueuedConnection);

    pollfd aFds[2] = {{pCall->done.Fd(), POLLIN, 0}, {nStopFd, POLLIN, 0}};
    for (;;) {
        const int nReady = ::poll(aFds, nStopFd >= 0 ? 2 : 1, -1);
        if (nReady < 0 && errno == EINTR)
            continue;
        // Completion is tested first, so a call that finished just as the stop signal came still
        // counts as done.
        if (aFds[0].revents & POLLIN)
            return true;
        if (nReady < 0 || (aFds[1].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) {
            std::lock_guard lock(pCall->mutex);
            // A lambda that has not started yet sees this under the same mutex and skips fn.
            pCall->bGivenUp = true;
            return false;
        }
    }
}
