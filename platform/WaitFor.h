#pragma once

#include <chrono>
#include <optional>
#include <span>

#include <poll.h>

// One descriptor of a wait: the events asked for, and after the wait the events
// it became ready for. A negative fd takes no part, as in poll().
struct SWaitFd
{
    int fd = -1;
    short events = 0;
    short revents = 0;

    // Readable, or at its end: a hang-up or an error also ends a reader's wait.
    bool IsReadable() const { return (revents & (POLLIN | POLLHUP | POLLERR)) != 0; }
};

// How a wait ended.
enum class EWaitEnd
{
    Ready,   // one or more descriptors have revents
    Stopped, // the stop descriptor fired; it wins over ready descriptors
    Timeout, // the deadline passed with nothing ready
    Failed,  // poll failed for another reason than a signal; errno says why
};

// The latest time a wait may end; none waits until a descriptor is ready.
using WaitDeadline = std::optional<std::chrono::steady_clock::time_point>;

// A deadline nTimeoutMs from now; none for a negative count.
WaitDeadline DeadlineIn(int nTimeoutMs);

// Waits until a descriptor of aFds is ready, fdStop (-1: none) fires, or the
// deadline passes. A signal that interrupts the wait does not end it: it goes on
// for the time that is left. A deadline that has already passed makes one look
// without waiting. The stop descriptor fires with anything poll() reports for it
// (readable, hang-up, error, closed), so that a stop that can no longer be read
// never leaves a waiter spinning.
EWaitEnd WaitFor(std::span<SWaitFd> aFds, int fdStop, WaitDeadline deadline);
