#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>

// The ports an ssh client reported for forwards saved with listening port 0, in
// arrival order. The listener thread appends; the connect empties and reads. The
// list has a lock of its own, never the session lock, so a report is never held
// up by a connect that waits for a password.
class CPortReports
{
public:
    void Clear();
    void Append(const QString &strReport);
    QStringList Snapshot() const;

    // The chosen port of a forward to strHost, nPort: the first report whose
    // middle part equals the host without regard to case and whose last part has
    // the same low 16 bits as nPort. 0 when none matches.
    uint32_t FindAssignedPort(const QString &strHost, uint32_t nPort) const;

    // The chosen port of the nIndex-th (from 0) dynamic forward that asked for
    // one, in the order of the configuration's lines: the nIndex-th report that
    // has two colons and nothing after the first ("<port>::"), as a dynamic
    // forward has no destination. Counted apart from the local forwards' reports,
    // since all dynamic forwards' reports look alike. 0 when there are fewer.
    uint32_t FindDynamicPort(int nIndex) const;

    // Reads a decimal value leniently: leading blanks and a sign are allowed,
    // digits are taken up to the first other character, no digits give 0; values
    // beyond 32 bits are held at the nearest 32-bit limit.
    static int32_t LenientDecimal(QStringView text);

private:
    mutable std::mutex m_lock;
    QStringList m_aReports;
};
