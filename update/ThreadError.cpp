/*
 * Keeps one last-error code per thread, starting at ERROR_SUCCESS, and turns a failed write's
 * errno into an update code, ERROR_WRITE_FAULT by default.
 */
#include "update/ThreadError.h"

#include <cerrno>

namespace {
thread_local int t_nLastError = ERROR_SUCCESS;
}

void SetThreadLastError(int nError)
{
    t_nLastError = nError;
}

int GetThreadLastError()
{
    return t_nLastError;
}

int WriteErrorFromErrno(int nErrno)
{
    switch (nErrno) {
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    default:
        return ERROR_WRITE_FAULT;
    }
}
