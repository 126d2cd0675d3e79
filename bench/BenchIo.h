#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

// Reads exactly nLen bytes from fd; false at end of file or on an error.
inline bool ReadExactly(int fd, void *p, size_t nLen)
{
    size_t nDone = 0;
    while (nDone < nLen) {
        const ssize_t n = ::read(fd, static_cast<char *>(p) + nDone, nLen - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}
