#include "platform/GuiCall.h"

#include "platform/EventFd.h"
#include "platform/WaitFor.h"

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>

namespace {

struct SCall
{
    std::mutex mutex;
    bool bGivenUp = false;
    bool bFinished = false;
    CEventFd done;
    std::function<void()> fn;
};

// Held by the posted call alone: it goes when the call has run or when Qt drops
// the call unrun (its context destroyed first), and either way the waiter wakes.
struct SPosted
{
    explicit SPosted(std::shared_ptr<SCall> p) : pCall(std::move(p)) {}
    ~SPosted() { pCall->done.Signal(); }
    SPosted(const SPosted &) = delete;
    SPosted &operator=(const SPosted &) = delete;

    std::shared_ptr<SCall> pCall;
};

} // namespace

bool CallOnGuiThread(QObject *pContext, int nStopFd, std::function<void()> fn)
{
    auto pCall = std::make_shared<SCall>();
    if (!pCall->done.Create())
        return false;
    pCall->fn = std::move(fn);
    auto pPosted = std::make_shared<SPosted>(pCall);
    QMetaObject::invokeMethod(
        pContext,
        [pPosted] {
            SCall &call = *pPosted->pCall;
            {
                std::lock_guard lock(call.mutex);
                if (call.bGivenUp)
                    return;
            }
            call.fn();
            {
                std::lock_guard lock(call.mutex);
                call.bFinished = true;
            }
            call.done.Signal();
        },
        Qt::QueuedConnection);
    pPosted.reset();

    SWaitFd done{pCall->done.Fd(), POLLIN};
    WaitFor({&done, 1}, nStopFd, std::nullopt);
    // A call that finished counts even when the stop came at the same time.
    std::lock_guard lock(pCall->mutex);
    if (!pCall->bFinished)
        pCall->bGivenUp = true;
    return pCall->bFinished;
}
