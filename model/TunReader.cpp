/*
 * Decodes integers and texts from bytes held in memory, moving one shared position past each
 * field. ReadI32 and ReadString build on ReadU32, and a failed check goes through Fail, whose
 * false lets callers chain reads with && and stop at the first bad one.
 */
#include "model/TunReader.h"

bool CTunReader::Fail(const QString &strReason)
{
    if (m_strReason.isEmpty())
        m_strReason = strReason;
    return false;
}

bool CTunReader::ReadU32(uint32_t &nValue)
{
    if (Remaining() < 4)
        return Fail(QStringLiteral("the file ends in the middle of a record"));
    const auto *p = reinterpret_cast<const uint8_t *>(m_data.constData() + m_nPos);
    nValue = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    m_nPos += 4;
    return true;
}

bool CTunReader::ReadI32(int32_t &nValue)
{
    uint32_t nRaw = 0;
    if (!ReadU32(nRaw))
        return false;
    nValue = static_cast<int32_t>(nRaw);
    return true;
}

bool CTunReader::ReadString(QString &strValue)
{
    uint32_t nBytes = 0;
    if (!ReadU32(nBytes))
        return false;
    // Compared in 64 bits, so a length of 0xFFFFFFFF stays a huge number instead of becoming -1.
    if (nBytes > static_cast<uint64_t>(Remaining()))
        return Fail(QStringLiteral("a text length of %1 bytes is longer than the rest of the file")
                        .arg(nBytes));
    // An odd length leaves a last byte that is no whole code unit: it is skipped.
    const qsizetype nUnits = nBytes / 2;
    const auto *p = reinterpret_cast<const uint8_t *>(m_data.constData() + m_nPos);
    QString strText;
    strText.reserve(nUnits);
    for (qsizetype i = 0; i < nUnits; ++i) {
        const char16_t unit = char16_t(p[2 * i] | p[2 * i + 1] << 8);
        if (unit == 0)
            break;
        strText.append(QChar(unit));
    }
    // Moves past the whole stored length even when a zero unit ended the text early, or the next
    // field would be read from the wrong place.
    m_nPos += nBytes;
    strValue = strText;
    return true;
}
