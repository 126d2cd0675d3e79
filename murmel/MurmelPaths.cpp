#include "murmel/MurmelPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace MurmelPaths {

static QString HomeDir()
{
    QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    if (const passwd *pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::rootPath();
}

QString DataHome()
{
    // The base directory rules ask to ignore relative paths.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return HomeDir() + "/.local/share";
}

QString PrivateDir()
{
    return DataHome() + "/Karvo/Murmel";
}

QString SettingsFile()
{
    // The folder QSettings uses for the user scope, named without opening a
    // QSettings on the file: that would read it outside the store lock, and the
    // settings library would keep that read as current (see CStoreLock).
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Karvo/Murmel.conf";
}

QString LockFile()
{
    return QFileInfo(SettingsFile()).absolutePath() + "/Murmel.lock";
}

} // namespace MurmelPaths
