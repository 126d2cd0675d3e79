#pragma once

#include <functional>

class CSshChild;

// The adapter's wait for ssh: forwards the signals that arrive on fdSignals
// (a signalfd) to ssh, and, when ssh writes into a pipe, passes its standard
// output on to the adapter's own, calling pfnBeforeOutput once before the first
// byte goes on (the port reports). Ends once ssh has ended and what it wrote is
// passed on.
class CSshSupervisor
{
public:
    CSshSupervisor(CSshChild &child, int fdSignals, std::function<void()> pfnBeforeOutput)
        : m_child(child), m_fdSignals(fdSignals), m_pfnBeforeOutput(std::move(pfnBeforeOutput))
    {
    }

    // Returns ssh's wait status.
    int Run();

private:
    void ForwardSignals();
    // Reads once from ssh's output and passes it on; false at its end.
    bool PassOutputOn();

    CSshChild &m_child;
    int m_fdSignals;
    std::function<void()> m_pfnBeforeOutput;
    bool m_bOutputStarted = false;
    bool m_bOutputBroken = false; // the reader went away: ssh's output is dropped
};
