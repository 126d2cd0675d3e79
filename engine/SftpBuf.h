#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

// The packet buffer of the SFTP exchanges: a growable byte store with a read
// position (offset) and a write position (end); the content lies between them.
// Integers are big-endian, strings a 4-byte length and that many bytes. The
// storage is wiped before it is freed or replaced.
//
// Two kinds of failure: a buffer error returns -1 and keeps its text in
// strError only; a buffer fatal raises CEngineFatal with its text and writes
// nothing to the console.
struct _SFTPBUF
{
    static constexpr uint32_t kInitialSize = 4096;
    static constexpr uint32_t kMaxAppend = 0x100000;  // one append
    static constexpr uint32_t kMaxStorage = 0xA00000; // whole storage
    static constexpr uint32_t kMaxString = 0x40000;   // one received string
    static constexpr uint32_t kGrowthSlack = 32768;

    _SFTPBUF();
    ~_SFTPBUF() { buffer_release(); }
    _SFTPBUF(const _SFTPBUF &) = delete;
    _SFTPBUF &operator=(const _SFTPBUF &) = delete;

    // Reserves n bytes at the end and returns where they start.
    uint8_t *buffer_append_space(uint32_t n);
    void buffer_reset() { offset = end = 0; }
    void buffer_add_char(uint8_t c);
    void buffer_add_int(uint32_t v);
    // The text in the locale's 8-bit encoding, after its byte count.
    void buffer_add_string(const QString &s);

    int buffer_get_ret(void *p, uint32_t n);
    int buffer_read_int(uint32_t *pv);
    int buffer_read_int64(uint64_t *pv);
    uint32_t buffer_get_int();
    uint64_t buffer_get_int64();
    uint8_t buffer_get_char();
    int buffer_get_string_ret(QByteArray *pstr);
    // A received string converted from the locale's 8-bit encoding; a string
    // holding a zero byte is refused.
    QString buffer_get_string();
    // Wipes and frees the storage; the buffer is then empty.
    void buffer_release();

    uint32_t Length() const { return end - offset; }
    const uint8_t *Data() const { return storage.get() + offset; }
    uint32_t StorageSize() const { return nSize; }
    uint32_t Offset() const { return offset; }

    QString strError; // text of the last buffer error

private:
    [[noreturn]] void BufferFatal(const QString &strText);
    void Grow(uint32_t nNewSize);

    std::unique_ptr<uint8_t[]> storage;
    uint32_t nSize = 0;
    uint32_t offset = 0;
    uint32_t end = 0;
};
