/*
 * Makes a folder refuse new files and later gives it back. The mode is set first and a probe file
 * shows whether that is enough; only when it is not, and the user is root, is the immutable flag
 * tried.
 */
#include "ReadOnlyFolder.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

CReadOnlyFolder::CReadOnlyFolder(QString strPath) : m_strPath(std::move(strPath))
{
    QDir().mkpath(m_strPath);
    ::chmod(qPrintable(m_strPath), 0555);
    if (!IsReadOnly() && ::geteuid() == 0)
        m_bImmutable = SetImmutable(true);
}

bool CReadOnlyFolder::IsReadOnly(QString *pstrWhy) const
{
    const QByteArray probe = QFile::encodeName(m_strPath + "/probe");
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.constData());
    if (pstrWhy)
        *pstrWhy = "a file could still be made in " + m_strPath +
                   " (no way to refuse writes to this user here)";
    return false;
}

void CReadOnlyFolder::MakeWritable()
{
    // The flag goes first, since an immutable folder refuses a change of mode. If clearing it
    // fails, the member stays true and a later call tries again.
    if (m_bImmutable)
        m_bImmutable = !SetImmutable(false);
    ::chmod(qPrintable(m_strPath), 0700);
}

bool CReadOnlyFolder::SetImmutable(bool bOn)
{
    const int fd = ::open(qPrintable(m_strPath), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int nFlags = 0;
    bool bDone = ::ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0;
    if (bDone) {
        // Just this bit changes; the other flags are written back as read.
        nFlags = bOn ? (nFlags | FS_IMMUTABLE_FL) : (nFlags & ~FS_IMMUTABLE_FL);
        bDone = ::ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0;
    }
    ::close(fd);
    return bDone;
}
