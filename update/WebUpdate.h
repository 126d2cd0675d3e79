#pragma once

#include "update/DownloadProgress.h"

#include <QString>
#include <QStringList>

// What the web update needs from the user interface. WebUpdate() runs on a worker
// thread, so an implementation must carry each call over to the window thread
// itself (and may give up when the run is being shut down).
class CWebUpdateUi
{
public:
    virtual ~CWebUpdateUi() = default;

    // Asks for a folder that holds strCheckFile. An empty result means the user
    // cancelled.
    virtual QString ChooseFolder(const QString &strTitle, const QString &strInitialFolder,
                                 const QString &strCheckFile) = 0;
    // Shows strText with the error icon and an OK button; returns once it is closed.
    virtual void ShowError(const QString &strText) = 0;

    // Shows the download's progress and offers Abort; called on the worker thread.
    virtual FnDownloadProgress ProgressFunction() const = 0;
    // Becomes readable when the user aborts the run: it ends the page's fetch, the
    // downloads and the start of the updater (-1: no such signal).
    virtual int AbortFd() const = 0;
    // Becomes readable when the whole run must end at once (-1: no such signal).
    virtual int StopFd() const = 0;
};

// The fixed names of the web update.
inline constexpr char kProductName[] = "Velmora";
inline constexpr char kMarkerFile[] = "velmora";    // proves the install folder
inline constexpr char kUpdaterFile[] = "fetchling"; // the updater, in the install folder

// The updater's arguments: product name, version, page address, install folder.
QStringList UpdaterArgs(const QString &strUrl, const QString &strDir);
// The same as one line for messages, the folder in double quotes:
// Velmora 2.0.0.45 <url> "<dir>"
QString UpdaterArgsText(const QStringList &aArgs);

// The Help menu's web update: makes sure the install folder is known, fetches the
// update page, downloads the updater it links to (with its signature) into the
// install folder and starts it. Every failure ends the run after one message; so
// does a run before the page and a public key are set (CUpdateSettings::IsSetUp).
void WebUpdate(CWebUpdateUi &ui);
