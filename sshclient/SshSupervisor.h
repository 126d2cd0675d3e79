#pragma once

#include <functional>

class CSshChild;

// The adapter's wait for ssh: forwards the signals that arrive on fdSignals
// (a signalfd) to ssh, except SIGUSR1, by which an askpass run of this
// connection says that the user cancelled a question: the login then ends at
// once ("Login cancelled"). When ssh writes into a pipe, it passes its standard
// output on to the adapter's own, calling pfnBeforeOutput once before the first
// byte goes on (the port reports). Ends once ssh has ended and what it wrote is
// passed on.
//
// fdLifeline (-1: none) is the read end of a pipe that only the program which
// started the adapter writes to: its hang-up means that program is gone, and
// nobody will ever answer ssh or end it. ssh and everything in the adapter's
// process group (the askpass helper, the password dialog) are then ended: asked
// with SIGTERM, and what is left killed once ssh has ended, or kLostGraceMs
// later at the latest.
class CSshSupervisor
{
public:
    static constexpr int kLostGraceMs = 500;

    CSshSupervisor(CSshChild &child, int fdSignals, std::function<void()> pfnBeforeOutput,
                   int fdLifeline = -1)
        : m_child(child), m_fdSignals(fdSignals), m_pfnBeforeOutput(std::move(pfnBeforeOutput)),
          m_fdLifeline(fdLifeline)
    {
    }

    // Returns ssh's wait status.
    int Run();
    // Whether the user cancelled a question of the login (ssh was ended for it).
    bool LoginCancelled() const { return m_bCancelled; }

private:
    void ForwardSignals();
    void CancelLogin();
    void EndEverything();
    // Reads once from ssh's output and passes it on; false at its end.
    bool PassOutputOn();

    CSshChild &m_child;
    int m_fdSignals;
    std::function<void()> m_pfnBeforeOutput;
    int m_fdLifeline;
    bool m_bOutputStarted = false;
    bool m_bOutputBroken = false; // the reader went away: ssh's output is dropped
    bool m_bCancelled = false;    // a question of the login was cancelled
};
