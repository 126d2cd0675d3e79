#include "platform/RuntimePaths.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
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

// This process's own report folder, made on first need and kept for the life of
// the process; empty when it could not be made (g_nProcessDirErrno says why).
std::once_flag g_processDirOnce;
char g_szProcessDir[PATH_MAX];
int g_nProcessDirErrno = 0;
pid_t g_nProcessDirMaker = 0;

// Only the process that made the folder removes it: a forked child that exits
// must not take it from its parent. rmdir removes nothing but an empty folder, so
// a socket still in use keeps it.
void RemoveProcessDir()
{
    if (::getpid() == g_nProcessDirMaker)
        ::rmdir(g_szProcessDir);
}

void MakeProcessDir()
{
    QByteArray parent = RuntimePaths::TempDir().toLocal8Bit();
    if (!IsUsableFolder(parent.constData()))
        parent = QByteArrayLiteral("/tmp");
    QByteArray path = parent + "/velmora-" + QByteArray::number(::getuid()) + "-XXXXXX";
    if (size_t(path.size()) >= sizeof g_szProcessDir) {
        g_nProcessDirErrno = ENAMETOOLONG;
        return;
    }
    // mkdtemp makes a new folder of mode 0700 under a name nobody could take first.
    if (!::mkdtemp(path.data())) {
        g_nProcessDirErrno = errno;
        return;
    }
    std::memcpy(g_szProcessDir, path.constData(), size_t(path.size()) + 1);
    g_nProcessDirMaker = ::getpid();
    std::atexit(RemoveProcessDir);
}

// Workers ask at the same time; the folder is made once.
QString ProcessDir()
{
    std::call_once(g_processDirOnce, MakeProcessDir);
    if (g_szProcessDir[0] == '\0') {
        errno = g_nProcessDirErrno;
        return {};
    }
    return QString::fromLocal8Bit(g_szProcessDir);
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

bool MakePrivateDir(const QString &strDir)
{
    const QByteArray dir = strDir.toLocal8Bit();
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Opened without following a symbolic link, and checked on what was opened:
    // the name cannot be swapped between the check and the mode change.
    const CUniqueFd fd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsValid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            errno = EACCES;
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd.Get(), &st) != 0)
        return false;
    // Another user may have made the fallback folder in /tmp first: never use it.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        errno = EACCES;
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.Get(), 0700) != 0)
        return false;
    return true;
}

bool EnsureRuntimeDir()
{
    return MakePrivateDir(RuntimeDir());
}

QString ReportDir()
{
    if (EnsureRuntimeDir())
        return RuntimeDir();
    const QString strOwn = ProcessDir();
    if (strOwn.isEmpty() || !MakePrivateDir(strOwn))
        return {};
    return strOwn;
}

QString ReportSocketPath(const QString &strName)
{
    const QString strDir = ReportDir();
    if (strDir.isEmpty())
        return {};
    return strDir + QLatin1Char('/') + strName;
}

QString TempDir()
{
    const char *pszTemp = std::getenv("TMPDIR");
    if (pszTemp && pszTemp[0] == '/')
        return QString::fromLocal8Bit(pszTemp);
    return QStringLiteral("/tmp");
}

} // namespace RuntimePaths
