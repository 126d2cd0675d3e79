/*
 * Keeps the recent paths in memory and mirrors them to the settings; Load has to come before the
 * first Add, because Add rewrites all the stored slots from memory alone.
 */
#include "app/RecentFileList.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("Recent File List");

QString ValueName(int nIndex)
{
    return QStringLiteral("File%1").arg(nIndex + 1);
}

} // namespace

void CRecentFileList::Load()
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.beginGroup(kGroup);
    m_aPaths.clear();
    for (int i = 0; i < kMaxEntries; ++i) {
        // A missing slot reads as an empty string and is skipped, so gaps close up and later paths
        // move forward.
        const QString strPath = settings.value(ValueName(i)).toString();
        if (!strPath.isEmpty() && !m_aPaths.contains(strPath))
            m_aPaths.append(strPath);
    }
}

void CRecentFileList::Add(const QString &strPath)
{
    // The same file reached by two spellings is listed once.
    const QString strAbsolute = QFileInfo(strPath).absoluteFilePath();
    // Removing before prepending moves a known path to the front without pushing another one out.
    m_aPaths.removeAll(strAbsolute);
    m_aPaths.prepend(strAbsolute);
    while (m_aPaths.size() > kMaxEntries)
        m_aPaths.removeLast();
    Store();
}

void CRecentFileList::Store() const
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.beginGroup(kGroup);
    for (int i = 0; i < kMaxEntries; ++i) {
        // With two paths, File3 and File4 are removed; left behind, they would return at the next
        // Load.
        if (i < m_aPaths.size())
            settings.setValue(ValueName(i), m_aPaths[i]);
        else
            settings.remove(ValueName(i));
    }
}
