#pragma once

#include <functional>

class QObject;

// Runs fn on pContext's thread (the window thread) and waits until it has run, like
// a blocking queued call, except that the wait also ends when nStopFd becomes
// readable. A call given up that way never starts later; one already running
// finishes on the window thread by itself, so fn must own (by value or shared
// pointer) everything it touches. A call whose context is destroyed first never
// runs and releases its waiter at once, as a blocking queued call does; so does
// a call that Qt drops unrun for any other reason. nStopFd may be -1 where the
// caller has no stop signal. Never from pContext's own thread: nothing would run
// the call while it waits.
// Returns whether fn ran to its end while the caller waited.
bool CallOnGuiThread(QObject *pContext, int nStopFd, std::function<void()> fn);
