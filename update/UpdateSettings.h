#pragma once

#include <QString>
#include <QStringList>

// The web update's values in the program's settings, QSettings("Karvo", "Velmora"),
// directly under the application's key. Readable from any thread.
//
// The page and the keys have no defaults: which page to ask and whose signature to
// trust are the distributor's to set, and a build without them has no web update.
class CUpdateSettings
{
public:
    // "HTML_UpdatePage": the address of the update page; empty until set.
    static QString UpdatePage();
    // "InstallDir": the folder that holds the program and the updater; empty at first.
    static QString InstallDir();
    static void SetInstallDir(const QString &strDir);
    // "UpdaterPublicKeys": the minisign public keys whose signatures let an updater
    // start (see CMinisignVerifier for the form); empty until set.
    static QStringList UpdaterPublicKeys();

    // Whether a page is set and the keys hold at least one usable public key.
    static bool IsSetUp();
    // The settings file, as the user finds it (~/.config/Karvo/Velmora.conf).
    static QString FileName();

    static const char kUpdatePageName[];
    static const char kPublicKeysName[];
};
