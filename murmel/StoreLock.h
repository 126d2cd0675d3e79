#pragma once

#include <QString>

// Serialises one run's read-modify-write of the store across Murmel processes
// (an ssh per connection may start several at once). An advisory lock on a file
// beside the settings file; the kernel drops it when a process dies.
//
// Plain reads take it shared: the settings library keeps what it read and
// trusts it while the file's size and time look unchanged, and it looks at them
// after reading. A save that replaced the file in between would leave a copy
// that looks current, and the next update in this run would write that old list
// back, dropping the other run's entry.
class CStoreLock
{
public:
    enum class Kind
    {
        Shared,   // readers: any number at once, never beside a writer
        Exclusive // one read-modify-write
    };

    explicit CStoreLock(QString strPath = {});
    ~CStoreLock();
    CStoreLock(const CStoreLock &) = delete;
    CStoreLock &operator=(const CStoreLock &) = delete;

    // Waits at most nTimeoutMs for the lock. A run that cannot have it does not
    // write, rather than wait on a stuck process without end.
    bool Acquire(int nTimeoutMs, Kind kind = Kind::Exclusive);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    QString m_strPath;
    int m_fd = -1;
};
