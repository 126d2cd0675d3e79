/*
 * Builds and parses packets in one growable array. Appends go through buffer_append_space, which
 * makes room and advances end; reads check against end and advance offset. The get calls without a
 * return code turn a short read into CEngineFatal, so their callers need no checks. A pointer from
 * buffer_append_space holds only until the next append, which may move or replace the storage.
 */
#include "engine/SftpBuf.h"

#include "engine/EngineFatal.h"

#include <algorithm>
#include <cstring>

namespace {

// A plain memset just before a free may be optimised away; explicit_bzero is not. The test covers
// a released buffer, whose storage is null.
void Wipe(uint8_t *p, uint32_t n)
{
    if (p && n)
        ::explicit_bzero(p, n);
}

} // namespace

_SFTPBUF::_SFTPBUF() : storage(new uint8_t[kInitialSize]()), nSize(kInitialSize)
{
}

void _SFTPBUF::BufferFatal(const QString &strText)
{
    throw CEngineFatal(strText);
}

void _SFTPBUF::Grow(uint32_t nNewSize)
{
    // Allocated first, so a failed allocation leaves the old storage intact.
    std::unique_ptr<uint8_t[]> pNew(new uint8_t[nNewSize]());
    if (storage)
        std::memcpy(pNew.get(), storage.get(), end);
    // The whole size, since remains of earlier, longer contents may lie beyond end.
    Wipe(storage.get(), nSize);
    storage = std::move(pNew);
    nSize = nNewSize;
}

uint8_t *_SFTPBUF::buffer_append_space(uint32_t n)
{
    if (n > kMaxAppend)
        BufferFatal(QStringLiteral("buffer_append_space: len %1 not supported").arg(n));
    if (offset == end)
        offset = end = 0;
    // Ends after at most one compaction and one growth. A new buffer of 4096 bytes takes 4095 as
    // it is; asking for 4096 makes it 4096 + 4096 + 32768 = 40960.
    for (;;) {
        // Strictly below the size: an append that would fill the storage exactly grows it.
        if (static_cast<uint64_t>(end) + n < nSize) {
            uint8_t *p = storage.get() + end;
            end += n;
            return p;
        }
        // offset never exceeds nSize, so this holds only when the storage is larger than
        // kMaxAppend and more than that has been read; smaller buffers grow instead.
        if (offset > std::min(nSize, kMaxAppend)) {
            std::memmove(storage.get(), storage.get() + offset, end - offset);
            Wipe(storage.get() + (end - offset), offset);
            end -= offset;
            offset = 0;
            continue;
        }
        const uint64_t nNewSize = static_cast<uint64_t>(nSize) + n + kGrowthSlack;
        if (nNewSize > kMaxStorage)
            BufferFatal(QStringLiteral("buffer_append_space: alloc %1 not supported")
                            .arg(static_cast<uint32_t>(nNewSize)));
        Grow(static_cast<uint32_t>(nNewSize));
    }
}

void _SFTPBUF::buffer_add_char(uint8_t c)
{
    *buffer_append_space(1) = c;
}

void _SFTPBUF::buffer_add_int(uint32_t v)
{
    uint8_t *p = buffer_append_space(4);
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void _SFTPBUF::buffer_add_string(const QString &s)
{
    // Converted first because the length field counts encoded bytes, not characters.
    const QByteArray bytes = s.toLocal8Bit();
    buffer_add_int(static_cast<uint32_t>(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(buffer_append_space(static_cast<uint32_t>(bytes.size())), bytes.constData(),
                    static_cast<size_t>(bytes.size()));
}

int _SFTPBUF::buffer_get_ret(void *p, uint32_t n)
{
    // The difference cannot wrap, as offset never passes end; offset + n could. A refused read
    // consumes nothing.
    if (n > end - offset) {
        strError =
            QString::asprintf("buffer_get_ret: trying to get more bytes %d than in buffer %d",
                              static_cast<int>(n), static_cast<int>(end - offset));
        return -1;
    }
    if (n)
        std::memcpy(p, storage.get() + offset, n);
    offset += n;
    return 0;
}

int _SFTPBUF::buffer_read_int(uint32_t *pv)
{
    uint8_t b[4];
    if (buffer_get_ret(b, 4) != 0)
        return -1;
    *pv = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
          static_cast<uint32_t>(b[2]) << 8 | b[3];
    return 0;
}

int _SFTPBUF::buffer_read_int64(uint64_t *pv)
{
    uint8_t b[8];
    if (buffer_get_ret(b, 8) != 0)
        return -1;
    uint64_t v = 0;
    for (uint8_t byte : b)
        v = v << 8 | byte;
    *pv = v;
    return 0;
}

uint32_t _SFTPBUF::buffer_get_int()
{
    uint32_t v = 0;
    if (buffer_read_int(&v) != 0)
        BufferFatal(QStringLiteral("buffer_get_int: buffer error"));
    return v;
}

uint64_t _SFTPBUF::buffer_get_int64()
{
    uint64_t v = 0;
    if (buffer_read_int64(&v) != 0)
        BufferFatal(QStringLiteral("buffer_get_int: buffer error"));
    return v;
}

uint8_t _SFTPBUF::buffer_get_char()
{
    uint8_t c = 0;
    if (buffer_get_ret(&c, 1) != 0)
        BufferFatal(QStringLiteral("buffer_get_char: buffer error"));
    return c;
}

int _SFTPBUF::buffer_get_string_ret(QByteArray *pstr)
{
    // Fewer than four bytes left is fatal here, not a -1. After a -1 the length is already
    // consumed: 00 00 00 05 followed by two bytes fails with offset at those two.
    const uint32_t nLen = buffer_get_int();
    if (nLen > kMaxString) {
        strError = QStringLiteral("buffer_get_string_ret: bad string length %1").arg(nLen);
        return -1;
    }
    // Checked before anything is allocated, so a length field never sizes a buffer
    // beyond what the packet holds.
    if (nLen > end - offset) {
        strError = QStringLiteral("buffer_get_string_ret: buffer_get failed");
        return -1;
    }
    *pstr = QByteArray(reinterpret_cast<const char *>(storage.get() + offset),
                       static_cast<qsizetype>(nLen));
    offset += nLen;
    return 0;
}

QString _SFTPBUF::buffer_get_string()
{
    QByteArray bytes;
    if (buffer_get_string_ret(&bytes) != 0)
        BufferFatal(QStringLiteral("buffer_get_string: buffer error"));
    if (bytes.contains('\0'))
        BufferFatal(QStringLiteral("Bad string assigment"));
    return QString::fromLocal8Bit(bytes);
}

void _SFTPBUF::buffer_release()
{
    // The buffer stays usable: the next append grows it from size zero.
    Wipe(storage.get(), nSize);
    storage.reset();
    nSize = 0;
    offset = end = 0;
}
