/*
 * Reads the web update's values from the program's settings and stores the install folder. Every
 * call opens its own QSettings, so no settings object is shared between threads. IsSetUp combines
 * the page and key readers.
 */
#include "update/UpdateSettings.h"

#include "update/MinisignVerifier.h"

#include <QSettings>

namespace {

const char kInstallDirValue[] = "InstallDir";

QSettings Settings()
{
    return QSettings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
}

} // namespace

const char CUpdateSettings::kUpdatePageName[] = "HTML_UpdatePage";
const char CUpdateSettings::kPublicKeysName[] = "UpdaterPublicKeys";

QString CUpdateSettings::UpdatePage()
{
    // Trimming makes a value of blanks alone count as unset in IsSetUp.
    return Settings().value(QLatin1String(kUpdatePageName), QString()).toString().trimmed();
}

QString CUpdateSettings::InstallDir()
{
    return Settings().value(QLatin1String(kInstallDirValue), QString()).toString();
}

void CUpdateSettings::SetInstallDir(const QString &strDir)
{
    QSettings settings = Settings();
    settings.setValue(QLatin1String(kInstallDirValue), strDir);
    // Writes the folder out now instead of waiting for the event loop or the destructor.
    settings.sync();
}

QStringList CUpdateSettings::UpdaterPublicKeys()
{
    // A list written by another program, or one line holding several keys: both are
    // read as a list of entries.
    return Settings().value(QLatin1String(kPublicKeysName), QStringList()).toStringList();
}

bool CUpdateSettings::IsSetUp()
{
    // Counts parsed keys, since a non-empty list may hold no usable one.
    return !UpdatePage().isEmpty() && CMinisignVerifier(UpdaterPublicKeys()).KeyCount() > 0;
}

QString CUpdateSettings::FileName()
{
    return Settings().fileName();
}
