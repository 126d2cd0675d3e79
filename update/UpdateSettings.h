#pragma once

#include <QString>
#include <QStringList>

// The web update's values in the program's settings, QSettings("Karvo", "Velmora"),
// directly under the application's key. Readable from any thread.
class CUpdateSettings
{
public:
    // "HTML_UpdatePage": the address of the update page.
    static QString UpdatePage();
    // "InstallDir": the folder that holds the program and the updater; empty at first.
    static QString InstallDir();
    static void SetInstallDir(const QString &strDir);
    // "UpdaterPublicKeys": the minisign public keys whose signatures let an updater
    // start (see CMinisignVerifier for the form). The maker's key is only this
    // setting's default, so a distributor that signs its own builds replaces it
    // without touching the program.
    static QStringList UpdaterPublicKeys();

    static const char kDefaultUpdatePage[];
    static const char kMakerPublicKey[];
};
