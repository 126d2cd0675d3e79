/*
 * Stores reports as raw text and takes them apart only when a port is looked up. Both lookups walk
 * the list from the oldest report under the lock that Append and Clear also take, split each
 * report and read the first part of the matching one as the port. The views from a split point
 * into the stored string, so they are used before the lock is released.
 */
#include "engine/PortReports.h"

#include <limits>

namespace {

// A report split at its first two colons: "<first>:<middle>:<last>".
struct CReportParts
{
    QStringView first;  // empty without any colon
    QStringView middle; // empty without a second colon
    QStringView last;   // the whole report without a second colon
    bool bTwoColons = false;
};

CReportParts SplitReport(const QString &strReport)
{
    const qsizetype i1 = strReport.indexOf(u':');
    // Later colons stay in the last part: "40001:db:5432" gives 40001, db and 5432, while
    // "40001:db" has no middle and comes back whole as last.
    const qsizetype i2 =
        i1 + 1 < strReport.size() && i1 >= 0 ? strReport.indexOf(u':', i1 + 1) : -1;
    CReportParts parts;
    parts.first = i1 < 0 ? QStringView() : QStringView(strReport).left(i1);
    parts.middle = i2 < 0 ? QStringView() : QStringView(strReport).mid(i1 + 1, i2 - i1 - 1);
    parts.last = i2 < 0 ? QStringView(strReport) : QStringView(strReport).mid(i2 + 1);
    parts.bTwoColons = i2 >= 0;
    return parts;
}

} // namespace

void CPortReports::Clear()
{
    std::lock_guard guard(m_lock);
    m_aReports.clear();
}

void CPortReports::Append(const QString &strReport)
{
    std::lock_guard guard(m_lock);
    m_aReports.append(strReport);
}

QStringList CPortReports::Snapshot() const
{
    std::lock_guard guard(m_lock);
    return m_aReports;
}

int32_t CPortReports::LenientDecimal(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        bNegative = text[i++] == u'-';
    int64_t nValue = 0;
    // One past the largest int32_t, which is the magnitude of the smallest. Holding nValue there
    // at each digit keeps the int64_t from overflowing: "-9999999999" gives -2147483648, and
    // without the sign 2147483647.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        nValue = std::min<int64_t>(nValue * 10 + (text[i].unicode() - u'0'), kLimit);
    if (bNegative)
        return static_cast<int32_t>(-nValue);
    return static_cast<int32_t>(std::min<int64_t>(nValue, kLimit - 1));
}

uint32_t CPortReports::FindAssignedPort(const QString &strHost, uint32_t nPort) const
{
    std::lock_guard guard(m_lock);
    for (const QString &strReport : m_aReports) {
        const CReportParts parts = SplitReport(strReport);
        if (parts.middle.compare(strHost, Qt::CaseInsensitive) == 0 &&
            (uint32_t(LenientDecimal(parts.last)) & 0xffff) == (nPort & 0xffff))
            return uint32_t(LenientDecimal(parts.first));
    }
    return 0;
}

uint32_t CPortReports::FindDynamicPort(int nIndex) const
{
    std::lock_guard guard(m_lock);
    for (const QString &strReport : m_aReports) {
        const CReportParts parts = SplitReport(strReport);
        // An empty report has empty middle and last parts too; bTwoColons keeps it out of the
        // count.
        if (!parts.bTwoColons || !parts.middle.isEmpty() || !parts.last.isEmpty())
            continue;
        if (nIndex-- == 0)
            return uint32_t(LenientDecimal(parts.first));
    }
    return 0;
}
