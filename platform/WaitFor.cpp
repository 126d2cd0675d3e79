#include "platform/WaitFor.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The time left until the deadline, never negative: a deadline that has passed
// still gets one look.
timespec TimeLeft(Clock::time_point deadline)
{
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

} // namespace

WaitDeadline DeadlineIn(int nTimeoutMs)
{
    if (nTimeoutMs < 0)
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(nTimeoutMs);
}

EWaitEnd WaitFor(std::span<SWaitFd> aFds, int fdStop, WaitDeadline deadline)
{
    std::vector<pollfd> aPoll;
    aPoll.reserve(aFds.size() + 1);
    for (SWaitFd &item : aFds) {
        item.revents = 0;
        aPoll.push_back({item.fd, item.events, 0});
    }
    aPoll.push_back({fdStop, POLLIN, 0});
    for (;;) {
        // ppoll takes the time left to the nanosecond, so a wait never ends before
        // its deadline by a rounded-off millisecond.
        timespec left{};
        if (deadline)
            left = TimeLeft(*deadline);
        const int nReady = ::ppoll(aPoll.data(), aPoll.size(), deadline ? &left : nullptr, nullptr);
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady < 0)
            return EWaitEnd::Failed;
        for (size_t i = 0; i < aFds.size(); ++i)
            aFds[i].revents = aPoll[i].revents;
        if (nReady == 0)
            return EWaitEnd::Timeout;
        return aPoll.back().revents != 0 ? EWaitEnd::Stopped : EWaitEnd::Ready;
    }
}
