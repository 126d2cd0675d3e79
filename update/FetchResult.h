#pragma once

#include "update/UpdateErrors.h"

// The outcome of a fetch, handed back to the caller: whether it worked and, when
// not, the code its message shows (UpdateErrors.h). A failure may carry
// ERROR_SUCCESS: a page answered with a status other than 404 outside 200-299 is
// reported with the code 0, as the messages always did. Each call returns its own
// outcome, so two runs at once never see each other's errors.
class CFetchResult
{
public:
    static CFetchResult Ok() { return CFetchResult(true, ERROR_SUCCESS); }
    static CFetchResult Failed(int nError) { return CFetchResult(false, nError); }

    explicit operator bool() const { return m_bOk; }
    // ERROR_SUCCESS for a success.
    int Error() const { return m_nError; }

private:
    CFetchResult(bool bOk, int nError) : m_bOk(bOk), m_nError(nError) {}

    bool m_bOk;
    int m_nError;
};
