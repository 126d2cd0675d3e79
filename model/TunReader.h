#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Reads the little-endian fields of a tunnel file from memory. Every read checks
// what is left, so a short or damaged file can never make a reader act on bytes
// it does not have; the first failure is kept as the reason.
class CTunReader
{
public:
    explicit CTunReader(QByteArray data, qsizetype nOffset = 0)
        : m_data(std::move(data)), m_nPos(nOffset)
    {
    }

    bool ReadU32(uint32_t &nValue);
    bool ReadI32(int32_t &nValue);
    // A byte length, then UTF-16LE code units; the text ends at its first zero unit.
    bool ReadString(QString &strValue);

    qsizetype Remaining() const { return m_data.size() - m_nPos; }
    bool Fail(const QString &strReason);
    const QString &Reason() const { return m_strReason; }

private:
    QByteArray m_data;
    qsizetype m_nPos = 0;
    QString m_strReason;
};
