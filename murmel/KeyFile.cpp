#include "murmel/KeyFile.h"

#include "murmel/MurmelPaths.h"
#include "murmel/Secret.h"

#include <QByteArray>
#include <QDir>

#include <sodium.h>

#include <cerrno>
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
    const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyLookup::Absent : KeyLookup::Unavailable;
    struct stat st;
    CSecret buffer(kKeySize);
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    st.st_size == off_t(kKeySize) && ReadAll(fd, buffer.Bytes(), kKeySize);
    close(fd);
    if (!ok)
        return KeyLookup::Unavailable;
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
