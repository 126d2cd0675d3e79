#pragma once

#include <QString>

#include <string>

// A password helper that holds a login at a known point: while its hold file
// exists it marks that it was asked and waits; once the file is gone it answers.
// With it a test can act on the connect while ssh waits in the middle of its
// login, and then let the login go on.
class CHoldingHelper
{
public:
    // Writes the helper into strDir; it answers strAnswer.
    CHoldingHelper(const QString &strDir, const std::string &strAnswer);

    const QString &Path() const { return m_strPath; }
    bool IsValid() const { return !m_strPath.isEmpty(); }

    void Hold() const;
    void Release() const;
    // Whether a run of the helper has been asked and is being held.
    bool WasAsked() const;

private:
    QString m_strPath;
    QString m_strHold;
    QString m_strAsked;
};
