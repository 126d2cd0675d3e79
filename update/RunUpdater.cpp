#include "update/RunUpdater.h"

#include "update/MinisignVerifier.h"
#include "update/UpdateLogging.h"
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
    if (!verifier.VerifyFile(strExe, strExe + QStringLiteral(".minisig"))) {
        qCDebug(lcUpdate) << "signature refused" << strExe;
        return false;
    }
    if (fnAborted && fnAborted())
        return false;
    if (!MakeExecutable(strExe)) {
        qCDebug(lcUpdate) << "cannot make executable" << strExe;
        return false;
    }
    // The arguments go to the updater as they are; no shell reads them. The trace
    // leaves them out: the page's address among them may carry a password.
    const bool bStarted = QProcess::startDetached(strExe, aArgs);
    qCDebug(lcUpdate) << (bStarted ? "started" : "cannot start") << strExe;
    return bStarted;
}
