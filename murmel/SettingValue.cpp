#include "murmel/SettingValue.h"

#include "murmel/MurmelPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder that "Software" stands for: two levels above the settings file.
QString SoftwareFolder()
{
    return QFileInfo(QFileInfo(MurmelPaths::SettingsFile()).absolutePath()).absolutePath();
}

bool IsPlainName(const QString &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\\');
}

bool CreateFileIfMissing(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The settings file may hold nothing but ciphertext, yet it stays the user's own.
void KeepPrivate(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
        chmod(native.constData(), st.st_mode & 0700);
}

int64_t MillisecondsOf(const timespec &t)
{
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Another run trusts its copy of the file while the size and the time (to the
// millisecond) look unchanged (see CStoreLock). The file system's clock ticks
// in steps of a few milliseconds, so a save that keeps the size (a password
// replaced by one as long) could look like no change at all; its time moves on
// past the one it replaced.
void MakeChangeVisible(const QString &path, const struct stat &before)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat after;
    if (lstat(native.constData(), &after) != 0 || after.st_size != before.st_size ||
        MillisecondsOf(after.st_mtim) > MillisecondsOf(before.st_mtim))
        return;
    const int64_t nLater = MillisecondsOf(before.st_mtim) + 1;
    const timespec times[2] = {{0, UTIME_OMIT},
                               {time_t(nLater / 1000), long(nLater % 1000) * 1000000}};
    utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

bool EnsureKey(const char *parentPath, const char *childName)
{
    const QStringList parts = QString::fromLocal8Bit(parentPath).split('\\');
    const QString child = QString::fromLocal8Bit(childName);
    if (parts.isEmpty() || parts.front() != "Software" || !IsPlainName(child))
        return false;
    QString folder = SoftwareFolder();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!IsPlainName(parts[i]))
            return false;
        folder += '/' + parts[i];
    }
    if (!QFileInfo(folder).isDir() && !(parts.size() == 1 && QDir().mkpath(folder)))
        return false;
    if (parts.size() == 1)
        return QFileInfo(folder + '/' + child).isDir() || QDir(folder).mkdir(child);
    return CreateFileIfMissing(folder + '/' + child + ".conf");
}

bool ReadSettingValue(QByteArray &data)
{
    if (!QFileInfo(MurmelPaths::SettingsFile()).isFile())
        return false;
    QSettings settings("Karvo", "Murmel");
    const QVariant value = settings.value("Setting");
    if (settings.status() != QSettings::NoError || value.typeId() != QMetaType::QByteArray)
        return false;
    QByteArray bytes = value.toByteArray();
    if (bytes.isEmpty())
        return false;
    data = std::move(bytes);
    return true;
}

bool WriteSettingValue(const char *bytes, size_t length)
{
    const QString path = MurmelPaths::SettingsFile();
    if (!QFileInfo(path).isFile() || length > size_t(std::numeric_limits<qsizetype>::max()))
        return false;
    struct stat before;
    const bool bHadTime = lstat(QFile::encodeName(path).constData(), &before) == 0;
    bool ok;
    {
        QSettings settings("Karvo", "Murmel");
        settings.setValue("Setting", QByteArray(bytes, qsizetype(length)));
        settings.sync();
        ok = settings.status() == QSettings::NoError;
    }
    if (ok && bHadTime)
        MakeChangeVisible(path, before);
    KeepPrivate(path);
    return ok;
}
