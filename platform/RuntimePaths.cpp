#include "platform/RuntimePaths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder from the environment is used only when it is an absolute path of
// printable characters without blanks, since it ends up as a value on a line of
// the ssh configuration.
bool IsUsableFolder(const char *pszDir)
{
    if (!pszDir || pszDir[0] != '/')
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(pszDir); *p; ++p) {
        if (*p <= ' ' || *p == 0x7f || *p == '"' || *p == '#' || *p == '%')
            return false;
    }
    return true;
}

} // namespace

namespace RuntimePaths {

QString RuntimeDir()
{
    const char *pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    if (IsUsableFolder(pszRuntime))
        return QString::fromLocal8Bit(pszRuntime) + QStringLiteral("/velmora");
    return QStringLiteral("/tmp/velmora-%1").arg(getuid());
}

bool EnsureRuntimeDir()
{
    const QByteArray dir = RuntimeDir().toLocal8Bit();
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    if (::lstat(dir.constData(), &st) != 0)
        return false;
    // Another user may have made the fallback folder in /tmp first: never use it.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        errno = EACCES;
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.constData(), 0700) != 0)
        return false;
    return true;
}

QString ReportSocketPath(const QString &strName)
{
    return RuntimeDir() + QLatin1Char('/') + strName;
}

QString TempDir()
{
    const char *pszTemp = std::getenv("TMPDIR");
    if (pszTemp && pszTemp[0] == '/')
        return QString::fromLocal8Bit(pszTemp);
    return QStringLiteral("/tmp");
}

} // namespace RuntimePaths
