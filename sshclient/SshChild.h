#pragma once

#include "platform/UniqueFd.h"

#include <string>
#include <vector>

#include <sys/types.h>

// OpenSSH's ssh as the adapter's child. It shares the adapter's standard input
// and error and its process group, so a signal to the group reaches it (and the
// askpass program it runs) as well; its standard output is either the adapter's
// own or a pipe that the adapter reads.
class CSshChild
{
public:
    CSshChild() = default;
    ~CSshChild();
    CSshChild(const CSshChild &) = delete;
    CSshChild &operator=(const CSshChild &) = delete;

    // Starts argv[0] with envp. With bPipeOutput ssh writes into a pipe whose
    // read end OutputFd() gives. Returns 0 or an errno value.
    int Spawn(const std::vector<std::string> &argv, char *const envp[], bool bPipeOutput);

    pid_t Pid() const { return m_pid; }
    int PidFd() const { return m_fdPid.Get(); }    // readable once ssh has ended
    int OutputFd() const { return m_fdOut.Get(); } // -1 without bPipeOutput
    void CloseOutput() { m_fdOut.Reset(); }

    void Signal(int nSignal) const;
    // Reaps ssh (waiting for it) and returns its wait status.
    int Wait();

private:
    pid_t m_pid = 0;
    CUniqueFd m_fdPid;
    CUniqueFd m_fdOut;
};
