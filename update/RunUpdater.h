#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts the updater strExe with aArgs, detached, without waiting for it. The file
// must carry a valid minisign signature "<strExe>.minisig" by one of the keys of
// the setting "UpdaterPublicKeys"; otherwise nothing is started (and nothing is
// deleted). A verified updater that is not yet executable (a fresh download) is
// made executable for those who may read it. fnAborted (may be empty) is asked once
// the signature was checked: true still keeps the updater from starting. Returns
// whether the updater started.
bool RunUpdater(const QString &strExe, const QStringList &aArgs,
                const std::function<bool()> &fnAborted = {});
