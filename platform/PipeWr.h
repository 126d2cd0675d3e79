#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>

// The write end of a pipe to a child process. The child's end (the read end) is
// handed to the spawn and then closed here. A Write that has to wait for room
// ends when the abort descriptor (the child's pidfd) or the cancel descriptor
// becomes readable.
class CPipeWr
{
public:
    CPipeWr() = default;
    ~CPipeWr() { Close(); }
    CPipeWr(const CPipeWr &) = delete;
    CPipeWr &operator=(const CPipeWr &) = delete;

    bool Create();
    bool IsOpen() const { return m_fdPipe.IsValid(); }
    int ChildFd() const { return m_fdChild.Get(); }
    void CloseChildEnd() { m_fdChild.Reset(); }

    // Neither descriptor is owned; -1 clears it. Both are cleared by Close.
    void SetAbort(int fdAbort) { m_fdAbort = fdAbort; }
    void SetCancel(int fdCancel) { m_fdCancel = fdCancel; }

    // Writes all nLen bytes. Returns nLen, or 0 with the reason in LastError():
    // an errno value (EPIPE when the child closed its input; no SIGPIPE is raised)
    // or ERROR_OPERATION_ABORTED after abort or cancel.
    size_t Write(const void *pData, size_t nLen);
    int LastError() const { return m_nLastError; }

    // Closes both ends: the child sees end-of-file on its input.
    void Close();

private:
    CUniqueFd m_fdPipe;
    CUniqueFd m_fdChild;
    int m_fdAbort = -1;
    int m_fdCancel = -1;
    int m_nLastError = 0;
};
