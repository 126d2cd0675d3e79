/*
 * Stores a record tree as a flat run of little-endian 32-bit fields and length-prefixed texts, and
 * rebuilds it from the same. A record ends with its child count and the children follow directly,
 * so Write and ReadRecord are both depth-first recursions that must agree on the field order.
 * Writing goes straight to the device; reading takes checked fields from a CTunReader and passes
 * each record to Add.
 */
#include "model/TunModel.h"
#include "model/TunReader.h"

#include <QIODevice>

namespace {

bool WriteU32(QIODevice &file, uint32_t nValue)
{
    // The low byte goes first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    const char bytes[4] = {char(nValue), char(nValue >> 8), char(nValue >> 16), char(nValue >> 24)};
    return file.write(bytes, 4) == 4;
}

bool WriteString(QIODevice &file, const QString &strValue)
{
    QByteArray bytes;
    bytes.reserve(strValue.size() * 2);
    for (QChar ch : strValue) {
        bytes.append(char(ch.unicode() & 0xff));
        bytes.append(char(ch.unicode() >> 8));
    }
    // The prefix counts bytes, not characters: "ab" is stored as the length 4, then 61 00 62 00.
    return WriteU32(file, uint32_t(bytes.size())) && file.write(bytes) == bytes.size();
}

// The smallest record of each layout: eight or seven 32-bit fields.
constexpr qsizetype kMinRecordV2 = 32;
constexpr qsizetype kMinRecordV1 = 28;

} // namespace

int CTunModel::Write(QIODevice &file, const _TUNDATA *pData) const
{
    if (!m_pRoot)
        return 0;
    pData = Resolve(pData);
    // A port the client chose stands in for the 0 the user saved, whatever state
    // the server is in: the file keeps "choose a port".
    const uint32_t nTunnelPort =
        pData->GetState(TUNF_AUTOPORT) != 0 ? 0 : pData->nTunnelPort.load();
    bool bOk = WriteU32(file, uint32_t(pData->nType)) && WriteString(file, pData->strUser) &&
               WriteString(file, pData->strHost) && WriteU32(file, pData->nPort) &&
               WriteU32(file, nTunnelPort) && WriteU32(file, uint32_t(pData->nTunnelType)) &&
               WriteU32(file, uint32_t(pData->bLocalhostOnly)) &&
               WriteU32(file, uint32_t(pData->aChildren.size()));
    for (const _TUNDATA *pChild : pData->aChildren) {
        if (!bOk)
            break;
        bOk = Write(file, pChild) == 1;
    }
    return bOk ? 1 : 0;
}

int CTunModel::ReadRecord(CTunReader &file, _TUNDATA *pParent, bool bV2, int nDepth)
{
    // The outermost record has depth 0, so depths 0 to 63 are read and 64 is refused, which bounds
    // the recursion.
    if (nDepth >= kMaxDepth)
        return file.Fail(QStringLiteral("entries are nested deeper than %1 levels").arg(kMaxDepth));

    CTunFields fields;
    bool bOk = file.ReadI32(fields.nType) && file.ReadString(fields.strUser) &&
               file.ReadString(fields.strHost) && file.ReadU32(fields.nPort) &&
               file.ReadU32(fields.nTunnelPort) && file.ReadI32(fields.nTunnelType);
    // The else branch also runs after a failed read; that does no harm, as the check below returns
    // before fields is used.
    if (bOk && bV2)
        bOk = file.ReadI32(fields.bLocalhostOnly);
    else
        fields.bLocalhostOnly = 1; // first-layout tunnels listen on the loopback only
    int32_t nChildren = 0;
    if (!bOk || !file.ReadI32(nChildren))
        return 0;
    const qsizetype nMin = bV2 ? kMinRecordV2 : kMinRecordV1;
    // Checked before any child is read: with 100 bytes left, the second layout allows at most 100
    // / 32 = 3 children.
    if (nChildren > 0 && qsizetype(nChildren) > file.Remaining() / nMin)
        return file.Fail(
            QStringLiteral("a count of %1 entries is more than the rest of the file holds")
                .arg(nChildren));

    // Added before its children are read, since they need it as their parent.
    _TUNDATA *pData = Add(fields, pParent);
    for (int32_t i = 0; i < nChildren; ++i) {
        if (!ReadRecord(file, pData, bV2, nDepth + 1))
            return 0;
    }
    return 1;
}
