#include "update/UpdateSettings.h"

#include <QSettings>

namespace {

const char kUpdatePageValue[] = "HTML_UpdatePage";
const char kInstallDirValue[] = "InstallDir";
const char kPublicKeysValue[] = "UpdaterPublicKeys";

QSettings Settings()
{
    return QSettings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
}

} // namespace

const char CUpdateSettings::kDefaultUpdatePage[] =
    "https://updates.karvo.example/velmora/update.htm";

// The maker's minisign public key (key id 2519261B66CA371). Only the public half is
// here; the secret half signs releases and never enters the source tree.
const char CUpdateSettings::kMakerPublicKey[] =
    "RWRxo2y2YZJRApuMP0tn6SClR53Ehc2U5WYMcyCD74bvZJYxowo1AYnP";

QString CUpdateSettings::UpdatePage()
{
    return Settings()
        .value(QLatin1String(kUpdatePageValue), QString::fromLatin1(kDefaultUpdatePage))
        .toString();
}

QString CUpdateSettings::InstallDir()
{
    return Settings().value(QLatin1String(kInstallDirValue), QString()).toString();
}

void CUpdateSettings::SetInstallDir(const QString &strDir)
{
    QSettings settings = Settings();
    settings.setValue(QLatin1String(kInstallDirValue), strDir);
    settings.sync();
}

QStringList CUpdateSettings::UpdaterPublicKeys()
{
    // A list written by another program, or one line holding several keys: both are
    // read as a list of entries.
    const QVariant value =
        Settings().value(QLatin1String(kPublicKeysValue), QString::fromLatin1(kMakerPublicKey));
    return value.toStringList();
}
