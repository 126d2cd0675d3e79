#include "murmel/KeyFile.h"

#include "murmel/MurmelPaths.h"
#include "murmel/Secret.h"

#include <QByteArray>
#include <QDir>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

bool WriteAll(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool ReadAll(int fd, unsigned char *p, size_t n)
{
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Says on standard error, once per run however often the key is looked up, why
// the key file is not used. The password goes to standard output, for ssh; this
// line goes where ssh shows its own messages, to the user.
void ReportRefusal(const QByteArray &path, const QString &strReason)
{
    static bool s_bReported = false;
    if (s_bReported)
        return;
    s_bReported = true;
    const QByteArray line =
        "Murmel: the key file " + path +
        " is not used, so no saved password is answered: " + strReason.toLocal8Bit() + "\n";
    (void)WriteAll(STDERR_FILENO, reinterpret_cast<const unsigned char *>(line.constData()),
                   size_t(line.size()));
}

QString Mode(mode_t mode)
{
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

// Why a key in this folder cannot be trusted; empty when it can. Whoever else may
// write the folder may have put the key there, or may take it away and put their
// own in its place.
QString FolderFault(const struct stat &st)
{
    if (st.st_uid != geteuid())
        return QStringLiteral("its folder belongs to user id %1, not to you").arg(st.st_uid);
    if ((st.st_mode & 022) != 0)
        return QStringLiteral("its folder has mode %1, so others can write it; the key's "
                              "folder must be writable by you alone (0700)")
            .arg(Mode(st.st_mode));
    return {};
}

// Why this key file cannot be trusted; empty when it can. A key that others could
// read may have been seen, and one that others could write may have been swapped.
QString FileFault(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    if (st.st_uid != geteuid())
        return QStringLiteral("it belongs to user id %1, not to you").arg(st.st_uid);
    if ((st.st_mode & 066) != 0)
        return QStringLiteral("it has mode %1, so others can read or write it; a key file "
                              "must be 0600, for you alone")
            .arg(Mode(st.st_mode));
    if (st.st_size != off_t(kKeySize))
        return QStringLiteral("it is %1 bytes long, not one key of %2 bytes")
            .arg(qint64(st.st_size))
            .arg(kKeySize);
    return {};
}

QString ErrorText(int nErrno)
{
    return QString::fromLocal8Bit(strerror(nErrno));
}

} // namespace

CKeyFile::CKeyFile(QString strFolder)
    : m_strFolder(strFolder.isEmpty() ? MurmelPaths::PrivateDir() : std::move(strFolder))
{
}

QString CKeyFile::Path() const
{
    return m_strFolder + "/key";
}

KeyLookup CKeyFile::Load(CSecret &key) const
{
    const QByteArray path = QFile::encodeName(Path());
    const QByteArray folder = QFile::encodeName(m_strFolder);
    // The file is opened inside the folder that was checked, never by a path that
    // could lead somewhere else in between; neither may be a symbolic link, and a
    // pipe in the key's place cannot hold the open.
    const int dirFd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        if (errno == ENOENT)
            return KeyLookup::Absent;
        ReportRefusal(
            path, errno == ELOOP
                      ? QStringLiteral("its folder is a symbolic link")
                      : QStringLiteral("its folder cannot be opened: %1").arg(ErrorText(errno)));
        return KeyLookup::Unavailable;
    }
    const int fd = openat(dirFd, "key", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int nOpenErrno = errno;
    struct stat folderStat;
    const bool bFolderStat = fstat(dirFd, &folderStat) == 0;
    const int nFolderErrno = errno;
    close(dirFd);
    if (fd < 0) {
        if (nOpenErrno == ENOENT)
            return KeyLookup::Absent;
        ReportRefusal(path,
                      nOpenErrno == ELOOP
                          ? QStringLiteral("it is a symbolic link")
                          : QStringLiteral("it cannot be opened: %1").arg(ErrorText(nOpenErrno)));
        return KeyLookup::Unavailable;
    }
    struct stat st
    {
    };
    QString strFault;
    if (!bFolderStat)
        strFault = QStringLiteral("its folder cannot be examined: %1").arg(ErrorText(nFolderErrno));
    else if (fstat(fd, &st) != 0)
        strFault = QStringLiteral("it cannot be examined: %1").arg(ErrorText(errno));
    else
        strFault = FolderFault(folderStat);
    if (strFault.isEmpty())
        strFault = FileFault(st);
    CSecret buffer(kKeySize);
    if (strFault.isEmpty() && !ReadAll(fd, buffer.Bytes(), kKeySize))
        strFault = QStringLiteral("it cannot be read");
    close(fd);
    if (!strFault.isEmpty()) {
        ReportRefusal(path, strFault);
        return KeyLookup::Unavailable;
    }
    key = std::move(buffer);
    return KeyLookup::Found;
}

bool CKeyFile::MakePrivateFolder() const
{
    const QByteArray folder = QFile::encodeName(m_strFolder);
    if (!QDir().mkpath(QDir(m_strFolder).absoluteFilePath("..")))
        return false;
    if (mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // The folder is about to hold the key: nobody else may look into it.
    if ((st.st_mode & 077) != 0 && chmod(folder.constData(), 0700) != 0)
        return false;
    return true;
}

bool CKeyFile::Create(CSecret &key) const
{
    // A key that is there already is used as it is or not at all: a refused key
    // and its folder are the user's to look at, never mended or replaced here.
    struct stat st;
    if (lstat(QFile::encodeName(Path()).constData(), &st) == 0)
        return Load(key) == KeyLookup::Found;
    if (!MakePrivateFolder())
        return false;

    CSecret fresh(kKeySize);
    randombytes_buf(fresh.Bytes(), fresh.Size());

    // Written under a temporary name and linked into place, so that a reader
    // never sees half a key and two first saves cannot end up with two keys.
    QByteArray tmpl = QFile::encodeName(m_strFolder + "/key.XXXXXX");
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, fresh.Bytes(), fresh.Size()) && fsync(fd) == 0;
    close(fd);
    const QByteArray finalPath = QFile::encodeName(Path());
    const bool linked = ok && link(tmpl.constData(), finalPath.constData()) == 0;
    const int linkErr = errno;
    unlink(tmpl.constData());
    if (linked) {
        key = std::move(fresh);
        return true;
    }
    if (ok && linkErr == EEXIST)
        return Load(key) == KeyLookup::Found;
    return false;
}
