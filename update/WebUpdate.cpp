#include "update/WebUpdate.h"

#include "platform/WaitFor.h"
#include "update/ErrorText.h"
#include "update/RunUpdater.h"
#include "update/UpdateSettings.h"
#include "update/UpdaterLink.h"
#include "update/UrlFetch.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString VersionText()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(VELMORA_VERSION_MAJOR)
        .arg(VELMORA_VERSION_MINOR)
        .arg(VELMORA_VERSION_PATCH)
        .arg(VELMORA_VERSION_TWEAK);
}

// The folder the program runs from: where a folder search starts.
QString ProgramFolder()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString PathIn(const QString &strDir, const char *pszName)
{
    return strDir + QLatin1Char('/') + QLatin1String(pszName);
}

// The install folder: the saved one while it holds the program, else the user's
// pick (saved at once). Empty when the user cancels.
QString InstallFolder(CWebUpdateUi &ui)
{
    QString strDir = CUpdateSettings::InstallDir();
    if (!strDir.isEmpty() && QFileInfo::exists(PathIn(strDir, kMarkerFile)))
        return strDir;
    const QString strTitle = QStringLiteral("%1 Application folder not found\nPlease Select")
                                 .arg(QLatin1String(kProductName));
    strDir = ui.ChooseFolder(strTitle, ProgramFolder(), QLatin1String(kMarkerFile));
    if (!strDir.isEmpty())
        CUpdateSettings::SetInstallDir(strDir);
    return strDir;
}

CFetchResult Download(CWebUpdateUi &ui, const QString &strAddress, const QString &strFile)
{
    return DownloadUrlToFile(strAddress, strFile, ui.ProgressFunction(), ui.AbortFd());
}

QString DownloadError(const QString &strAddress, const CFetchResult &result)
{
    return FormatError(QStringLiteral("Copy %1\nERROR ").arg(strAddress), result.Error());
}

// What the user needs to set before the first run; see README.md.
QString NotSetUpText()
{
    return QStringLiteral("Web Update is not set up.\nIt needs the address of the update page "
                          "(%1) and the public key that signs the updater (%2), both set in "
                          "%3.")
        .arg(QLatin1String(CUpdateSettings::kUpdatePageName),
             QLatin1String(CUpdateSettings::kPublicKeysName), CUpdateSettings::FileName());
}

// Whether the user pressed Abort (or the run is being shut down) by now.
bool IsAborted(const CWebUpdateUi &ui)
{
    SWaitFd aFds[2] = {{ui.AbortFd(), POLLIN}, {ui.StopFd(), POLLIN}};
    return WaitFor(aFds, -1, std::chrono::steady_clock::now()) == EWaitEnd::Ready &&
           ((aFds[0].revents | aFds[1].revents) & POLLIN);
}

} // namespace

QStringList UpdaterArgs(const QString &strUrl, const QString &strDir)
{
    return {QLatin1String(kProductName), VersionText(), strUrl, strDir};
}

QString UpdaterArgsText(const QStringList &aArgs)
{
    return QStringLiteral("%1 %2 %3 \"%4\"")
        .arg(aArgs.value(0), aArgs.value(1), aArgs.value(2), aArgs.value(3));
}

void WebUpdate(CWebUpdateUi &ui)
{
    // Without a page there is nothing to fetch, and without a key no updater could
    // ever pass its signature check.
    if (!CUpdateSettings::IsSetUp()) {
        ui.ShowError(NotSetUpText());
        return;
    }
    const QString strUrl = CUpdateSettings::UpdatePage();
    QString strDir = InstallFolder(ui);
    if (strDir.isEmpty())
        return;
    while (strDir.endsWith(QLatin1Char('/')))
        strDir.chop(1);
    const QStringList aArgs = UpdaterArgs(strUrl, strDir);
    const QString strExe = PathIn(strDir, kUpdaterFile);

    QString strPage;
    // The page is read with the same Abort as the downloads.
    if (const CFetchResult page = GetUrlText(strUrl, strPage, ui.AbortFd(), ui.StopFd()); !page) {
        ui.ShowError(
            FormatError(QStringLiteral("Error Connecting %1\nError").arg(strUrl), page.Error()));
        return;
    }

    CMatch<char16_t> match;
    QString strHref, strLinkText;
    if (FindUpdaterLink(match, strPage, strHref, strLinkText)) {
        const QString strAddress = UpdaterDownloadAddress(strUrl, strHref);
        if (const CFetchResult updater = Download(ui, strAddress, strExe); !updater) {
            ui.ShowError(DownloadError(strAddress, updater));
            return;
        }
        // The signature comes with the updater; a signature left from an earlier
        // download must not stay beside the new file when its own cannot be fetched.
        const QString strSigAddress = strAddress + QStringLiteral(".minisig");
        const QString strSignature = strExe + QStringLiteral(".minisig");
        if (const CFetchResult signature = Download(ui, strSigAddress, strSignature); !signature) {
            const QString strMessage = DownloadError(strSigAddress, signature);
            QFile::remove(strSignature);
            ui.ShowError(strMessage);
            return;
        }
    }

    // An Abort after the last download, or during the signature check, still keeps
    // the updater from starting; the user asked for that and is not told again.
    const auto fnAborted = [&ui] { return IsAborted(ui); };
    if (fnAborted())
        return;
    if (!RunUpdater(strExe, aArgs, fnAborted) && !fnAborted())
        ui.ShowError(QStringLiteral("Error to run:\n%1 %2\n").arg(strExe, UpdaterArgsText(aArgs)));
}
