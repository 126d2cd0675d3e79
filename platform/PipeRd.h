#pragma once

#include "platform/EventFd.h"
#include "platform/UniqueFd.h"
#include "platform/WaitHurry.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

// The read end of a pipe from a child process. The child's end (the write end) is
// handed to the spawn and then closed here, so the pipe reports end-of-file once
// every holder of that end is gone. A pending Read also ends when the abort
// descriptor (the child's pidfd) or the cancel descriptor becomes readable, and
// it ends sooner than its own limit when another thread hurries it.
class CPipeRd
{
public:
    // Called on the reader thread with bytes that were waiting in the pipe.
    using Callback = std::function<void(const char *pData, size_t nLen)>;

    CPipeRd() = default;
    ~CPipeRd() { Close(); }
    CPipeRd(const CPipeRd &) = delete;
    CPipeRd &operator=(const CPipeRd &) = delete;

    // Makes the pipe (both ends close-on-exec) and the reader's stop signal.
    bool Create();
    bool IsOpen() const { return m_pShared != nullptr; }
    int ChildFd() const { return m_fdChild.Get(); }
    void CloseChildEnd() { m_fdChild.Reset(); }

    // Neither descriptor is owned; -1 clears it. Both are cleared by Close.
    void SetAbort(int fdAbort) { m_fdAbort = fdAbort; }
    void SetCancel(int fdCancel) { m_fdCancel = fdCancel; }
    // Not owned either; null clears it, and so does Close. A Read takes the
    // hurry's deadline whenever it is earlier than its own, also one set while
    // the Read waits.
    void SetHurry(CWaitHurry *pHurry) { m_pHurry = pHurry; }

    // Reads exactly nLen bytes, waiting at most nTimeoutMs in all (-1: no limit).
    // Returns nLen, or 0 with the reason in LastError(): ERROR_OPERATION_ABORTED
    // for end-of-file, abort or cancel, ERROR_TIMEOUT, or an errno value.
    size_t Read(void *pBuffer, size_t nLen, int nTimeoutMs = -1);
    int LastError() const { return m_nLastError; }
    // After a Read that ended with ERROR_TIMEOUT: the limit of the hurry whose
    // deadline passed, or -1 when the Read's own limit did.
    int HurriedLimitMs() const { return m_nHurriedLimitMs; }

    // Starts the thread that hands every chunk of waiting bytes to the callback
    // until end-of-file or Close. Called once per Create.
    bool StartReader(Callback callback);

    // Stops the reader (which first passes on what is already waiting), waits for
    // it up to nWaitMs and closes the pipe. A reader still inside its callback after
    // that wait is left to end by itself, never killed: Close then returns false.
    bool Close(int nWaitMs = 10000);

private:
    struct CShared; // what the reader thread may still use after Close returned
    static void ReaderMain(std::stop_token stop, std::shared_ptr<CShared> pShared,
                           Callback callback);

    std::shared_ptr<CShared> m_pShared;
    CUniqueFd m_fdChild;
    std::jthread m_thread;
    int m_fdAbort = -1;
    int m_fdCancel = -1;
    CWaitHurry *m_pHurry = nullptr;
    int m_nLastError = 0;
    int m_nHurriedLimitMs = -1;
};
