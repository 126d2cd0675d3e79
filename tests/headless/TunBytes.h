#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// A small writer of tunnel files for the tests, independent of the model's own:
// both layouts, and bytes that no correct writer would make.
struct TunRecord
{
    int32_t nType = 0;
    QString strUser;
    QString strHost;
    uint32_t nPort = 0;
    uint32_t nTunnelPort = 0;
    int32_t nTunnelType = 0;
    int32_t bLocalhostOnly = 1;
    std::vector<TunRecord> aChildren;
};

namespace TunBytes {

// How a run's console names the sample servers ann@alpha and cy@beta, and bob@gamma
// chained behind ann@alpha with its local port 2222 (or nPort).
inline const QString kAlpha = QStringLiteral("ann@alpha:22");
inline const QString kBeta = QStringLiteral("cy@beta:22");
inline QString GammaLabel(uint32_t nPort)
{
    return QStringLiteral("L%1:bob@gamma:22").arg(nPort);
}
inline const QString kGamma = GammaLabel(2222);

inline void U32(QByteArray &out, uint32_t nValue)
{
    for (int i = 0; i < 4; ++i)
        out.append(char(nValue >> (8 * i)));
}

inline void Text(QByteArray &out, const QString &strText)
{
    U32(out, uint32_t(strText.size() * 2));
    for (QChar ch : strText)
        out.append(char(ch.unicode() & 0xff)).append(char(ch.unicode() >> 8));
}

inline void Record(QByteArray &out, const TunRecord &record, bool bV2)
{
    U32(out, uint32_t(record.nType));
    Text(out, record.strUser);
    Text(out, record.strHost);
    U32(out, record.nPort);
    U32(out, record.nTunnelPort);
    U32(out, uint32_t(record.nTunnelType));
    if (bV2)
        U32(out, uint32_t(record.bLocalhostOnly));
    U32(out, uint32_t(record.aChildren.size()));
    for (const TunRecord &child : record.aChildren)
        Record(out, child, bV2);
}

// A whole file: the version word 0x02000000 and the record, or (first layout)
// the record alone.
inline QByteArray File(const TunRecord &top, bool bV2 = true)
{
    QByteArray out;
    if (bV2)
        out.append("\0\0\0\2", 4);
    Record(out, top, bV2);
    return out;
}

inline TunRecord Internet(std::vector<TunRecord> aServers)
{
    return {0, {}, QStringLiteral("Internet"), 0, 0, 0, 0, std::move(aServers)};
}

inline TunRecord Server(const QString &strUser, const QString &strHost,
                        std::vector<TunRecord> aChildren = {})
{
    return {1, strUser, strHost, 22, 0, 0, 0, std::move(aChildren)};
}

inline TunRecord Chained(const QString &strUser, const QString &strHost, uint32_t nListen,
                         std::vector<TunRecord> aChildren = {})
{
    return {2, strUser, strHost, 22, nListen, 0, 1, std::move(aChildren)};
}

inline TunRecord LocalTunnel(uint32_t nListen, const QString &strHost, uint32_t nPort,
                             bool bLocalhostOnly)
{
    return {3, {}, strHost, nPort, nListen, 0, bLocalhostOnly ? 1 : 0, {}};
}

} // namespace TunBytes
