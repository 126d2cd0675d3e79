/*
 * Takes an flock on a lock file by polling until a deadline. The descriptor is stored in m_fd only
 * once the lock is granted, so m_fd >= 0 means held; Release or the destructor gives it back.
 */
#include "murmel/StoreLock.h"

#include "murmel/MurmelPaths.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

CStoreLock::CStoreLock(QString strPath)
    : m_strPath(strPath.isEmpty() ? MurmelPaths::LockFile() : std::move(strPath))
{
}

CStoreLock::~CStoreLock()
{
    Release();
}

bool CStoreLock::Acquire(int nTimeoutMs, Kind kind)
{
    // A held lock keeps its kind; to go from shared to exclusive, call Release first.
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_strPath);
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        // LOCK_NB keeps the deadline in force; a timeout of 0 still makes one attempt.
        if (flock(fd, (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline)
            break;
        // Holders keep the lock for a few milliseconds (read, change, write).
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(fd);
    return false;
}

void CStoreLock::Release()
{
    if (m_fd < 0)
        return;
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}
