#include "engine/ClientPaths.h"

#include <QFileInfo>
#include <QSettings>

namespace ClientPaths {

QString ProgramDir()
{
    // Not QCoreApplication::applicationDirPath(): this also serves code that runs
    // before or without an application object.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString SshPath()
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    return settings.value(QStringLiteral("SSH"), ProgramDir() + QStringLiteral("/velmora-ssh"))
        .toString();
}

QString MurmelPath()
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    return settings.value(QStringLiteral("MURMEL"), ProgramDir() + QStringLiteral("/murmel"))
        .toString();
}

} // namespace ClientPaths
