#include "update/RunUpdater.h"

#include "update/MinisignVerifier.h"
#include "update/UpdateSettings.h"

#include <QFile>
#include <QProcess>

#include <sys/stat.h>

namespace {

bool MakeExecutable(const QString &strExe)
{
    const QByteArray path = QFile::encodeName(strExe);
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    if (st.st_mode & S_IXUSR)
        return true;
    // Execute permission for each class that may read the file.
    const mode_t nExec = (st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    return ::chmod(path.constData(), (st.st_mode & 07777) | nExec | S_IXUSR) == 0;
}

} // namespace

bool RunUpdater(const QString &strExe, const QStringList &aArgs,
                const std::function<bool()> &fnAborted)
{
    const CMinisignVerifier verifier(CUpdateSettings::UpdaterPublicKeys());
    if (!verifier.VerifyFile(strExe, strExe + QStringLiteral(".minisig")))
        return false;
    if (fnAborted && fnAborted())
        return false;
    if (!MakeExecutable(strExe))
        return false;
    // The arguments go to the updater as they are; no shell reads them.
    return QProcess::startDetached(strExe, aArgs);
}
