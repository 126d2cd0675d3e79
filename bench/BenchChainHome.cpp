/*
 * Builds a benchmark's folders under one root and points this process, and through the environment
 * its children, at them, before it stores the program paths in the settings there.
 */
#include "BenchChainHome.h"

#include "engine/ClientPaths.h"
#include "tests/e2e/ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdlib>
#include <sys/stat.h>

std::string PrepareChainHome(const QString &strRoot)
{
    for (const char *pszSub : {"config", "runtime", "tmp", "sshd"})
        QDir(strRoot).mkpath(pszSub);
    ::chmod(qPrintable(strRoot + "/runtime"), 0700);
    ProcessTree::BecomeSubreaper();
    setenv("XDG_CONFIG_HOME", qPrintable(strRoot + "/config"), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(strRoot + "/runtime"), 1);
    setenv("TMPDIR", qPrintable(strRoot + "/tmp"), 1);

    const QString strAdapter = ClientPaths::ProgramDir() + "/velmora-ssh";
    // The folders and the environment are already changed when this returns early.
    if (!QFile::exists(strAdapter))
        return "velmora-ssh is not built beside velmora-bench";
    // setPath affects only QSettings objects made later, so it comes before the settings object.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, strRoot + "/config");
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.setValue(QStringLiteral("SSH"), strAdapter);
    settings.setValue(QStringLiteral("MURMEL"), ClientPaths::ProgramDir() + "/murmel");
    return {};
}
