#pragma once

#include <QString>

// A folder nobody can write into while this object lives, root included: its
// mode is 0555, and for root (who ignores modes) it is marked immutable as
// well. Both are taken back when the object goes, so that it can be removed.
class CReadOnlyFolder
{
public:
    explicit CReadOnlyFolder(QString strPath);
    ~CReadOnlyFolder() { MakeWritable(); }
    CReadOnlyFolder(const CReadOnlyFolder &) = delete;
    CReadOnlyFolder &operator=(const CReadOnlyFolder &) = delete;

    const QString &Path() const { return m_strPath; }
    // Whether a new file in the folder is refused now; the reason when it is not.
    bool IsReadOnly(QString *pstrWhy = nullptr) const;
    void MakeWritable();

private:
    bool SetImmutable(bool bOn);

    QString m_strPath;
    bool m_bImmutable = false;
};
