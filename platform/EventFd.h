#pragma once

#include "platform/UniqueFd.h"

// A stop or cancel signal that poll() can watch beside other descriptors. Once
// signalled it stays signalled until Reset (a manual-reset event).
class CEventFd
{
public:
    bool Create();
    void Close() { m_fd.Reset(); }
    bool IsValid() const { return m_fd.IsValid(); }
    int Fd() const { return m_fd.Get(); }

    void Signal();
    void Reset();
    bool IsSignalled() const;

private:
    CUniqueFd m_fd;
};
