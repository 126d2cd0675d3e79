#pragma once

#include <QString>

// Serialises one run's read-modify-write of the store across Murmel processes
// (an ssh per connection may start several at once). An advisory lock on a file
// beside the settings file; the kernel drops it when a process dies.
class CStoreLock
{
public:
    explicit CStoreLock(QString strPath = {});
    ~CStoreLock();
    CStoreLock(const CStoreLock &) = delete;
    CStoreLock &operator=(const CStoreLock &) = delete;

    // Waits at most nTimeoutMs for the lock. A run that cannot have it does not
    // write, rather than wait on a stuck process without end.
    bool Acquire(int nTimeoutMs);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    QString m_strPath;
    int m_fd = -1;
};
