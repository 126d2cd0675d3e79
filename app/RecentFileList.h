#pragma once

#include <QStringList>

// The recent-file list: at most four paths, newest first, kept in the settings
// group "Recent File List" as "File1" to "File4".
class CRecentFileList
{
public:
    static constexpr int kMaxEntries = 4;

    void Load();
    // Puts the path first, once, and stores the list at once.
    void Add(const QString &strPath);
    const QStringList &Entries() const { return m_aPaths; }

private:
    void Store() const;

    QStringList m_aPaths;
};
