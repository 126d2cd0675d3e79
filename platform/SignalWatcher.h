#pragma once

#include "platform/UniqueFd.h"

#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a call on the main thread's event loop. The
// handler itself only writes to an eventfd (async-signal-safe); a socket
// notifier on that descriptor makes the call. One at a time in a process.
class CSignalWatcher
{
public:
    explicit CSignalWatcher(std::function<void()> onSignal);
    // Puts the earlier handlers back.
    ~CSignalWatcher();
    CSignalWatcher(const CSignalWatcher &) = delete;
    CSignalWatcher &operator=(const CSignalWatcher &) = delete;

    // False when the descriptor or a handler could not be set up.
    bool IsValid() const { return m_bValid; }

private:
    static void Handler(int nSignal);
    void OnActivated();

    std::function<void()> m_onSignal;
    CUniqueFd m_fd;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    bool m_bValid = false;
};
