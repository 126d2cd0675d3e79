/*
 * Frames SFTP requests onto the client's input pipe and parses the replies from its output pipe.
 * SftpInit and SftpRealPath each build a request in an _SFTPBUF, send it with SftpSendMsg, then
 * block in SftpGetMsg for one reply and check it field by field. SftpInit has to come first on a
 * new stream, since the protocol opens with the version exchange. Malformed replies mostly end in
 * CEngineFatal, thrown by the log or by the buffer, so callers must expect both a plain failure
 * result and an exception.
 */
#include "engine/SftpChannel.h"

#include "engine/SessionLog.h"
#include "engine/SftpBuf.h"
#include "platform/PipeError.h"
#include "platform/PipeRd.h"
#include "platform/PipeWr.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

enum : uint8_t
{
    SSH2_FXP_INIT = 1,
    SSH2_FXP_VERSION = 2,
    SSH2_FXP_REALPATH = 16,
    SSH2_FXP_STATUS = 101,
    SSH2_FXP_NAME = 104,
};

enum : uint32_t
{
    SSH2_FILEXFER_ATTR_SIZE = 0x00000001,
    SSH2_FILEXFER_ATTR_UIDGID = 0x00000002,
    SSH2_FILEXFER_ATTR_PERMISSIONS = 0x00000004,
    SSH2_FILEXFER_ATTR_ACMODTIME = 0x00000008,
    SSH2_FILEXFER_ATTR_EXTENDED = 0x80000000,
};

// DecodeAttrib reads the attribute layout of this version; later protocol versions lay attributes
// out differently, so the two change together.
constexpr uint32_t kSftpVersion = 3;

} // namespace

void CSftpChannel::SftpSendMsg(_SFTPBUF &buf)
{
    const uint32_t m = buf.Length();
    if (m > kMaxPacket)
        m_log.Fatal("Outbound message too long %u", m);
    // The length goes out big-endian and does not count its own four bytes: a 5-byte init packet
    // is preceded by 00 00 00 05.
    const uint8_t length[4] = {static_cast<uint8_t>(m >> 24), static_cast<uint8_t>(m >> 16),
                               static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
    if (m_pipeIn.Write(length, 4) < 4 || (m && m_pipeIn.Write(buf.Data(), m) < m))
        m_log.Fatal("Couldn't send packet: %s",
                    qUtf8Printable(PipeErrorText(m_pipeIn.LastError())));
    buf.buffer_reset();
}

void CSftpChannel::SftpGetMsg(_SFTPBUF &buf, int nLimitMs)
{
    // One clock for both reads: with a limit of 10000 ms, a length that took 4000 ms leaves 6000
    // ms for the body.
    const auto start = std::chrono::steady_clock::now();
    // What is left of the limit for the next read; -1 stays "no limit".
    const auto remainingMs = [&]() -> int {
        if (nLimitMs < 0)
            return -1;
        const auto nSpent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        // Held at 0, because a negative result would mean no limit.
        return static_cast<int>(std::max<int64_t>(0, nLimitMs - nSpent));
    };
    // Does not return, as both paths end in Fatal. Seconds are rounded up, so 1500 ms is reported
    // as 2 s.
    const auto failRead = [&](const char *pszWhat) {
        if (m_pipeOut.LastError() == ERROR_TIMEOUT) {
            // A probe that hurried the wait set the limit that ran out.
            const int nHurriedMs = m_pipeOut.HurriedLimitMs();
            const int nMs = nHurriedMs >= 0 ? nHurriedMs : nLimitMs;
            m_log.Fatal("No answer from the server within %d s", (nMs + 999) / 1000);
        }
        m_log.Fatal("%s: %s", pszWhat, qUtf8Printable(PipeErrorText(m_pipeOut.LastError())));
    };
    if (m_pipeOut.Read(buf.buffer_append_space(4), 4, remainingMs()) != 4)
        failRead("Couldn't read packet");
    // Takes the length just read only if the buffer came in empty; older content would be read in
    // its place. Consuming it also lets the body start at the front of the storage.
    const uint32_t nLen = buf.buffer_get_int();
    // Checked before space is reserved, so the server cannot make the buffer grow beyond this
    // limit.
    if (nLen > kMaxPacket)
        m_log.Fatal("Received message too long %u", nLen);
    if (nLen && m_pipeOut.Read(buf.buffer_append_space(nLen), nLen, remainingMs()) != nLen)
        failRead("Read packet");
}

bool CSftpChannel::SftpInit()
{
    // One buffer serves both directions, because SftpSendMsg empties it before the reply is read.
    _SFTPBUF buf;
    buf.buffer_add_char(SSH2_FXP_INIT);
    buf.buffer_add_int(kSftpVersion);
    SftpSendMsg(buf);

    SftpGetMsg(buf);
    const uint8_t nType = buf.buffer_get_char();
    if (nType != SSH2_FXP_VERSION) {
        m_log.Error("Invalid packet back from SSH2_FXP_INIT (type %u)", nType);
        return false;
    }
    m_nSftpVersion = buf.buffer_get_int();
    m_log.Trace("Version=%d", static_cast<int>(m_nSftpVersion));
    // Extensions are only traced; the init proves the login, nothing more.
    while (buf.Length() > 0) {
        // Each pass consumes at least the two length fields or throws, so the loop ends. A
        // malformed extension therefore fails the init, although its text is only traced.
        const QString strName = buf.buffer_get_string();
        const QString strData = buf.buffer_get_string();
        m_log.Trace("name=%s %s", qUtf8Printable(strName), qUtf8Printable(strData));
    }
    return true;
}

QString CSftpChannel::SftpRealPath(const QString &strPath, int nLimitMs)
{
    // Used up even if the send fails, so a later request never repeats it.
    const uint32_t nId = m_nMsgId++;
    {
        _SFTPBUF buf;
        buf.buffer_add_char(SSH2_FXP_REALPATH);
        buf.buffer_add_int(nId);
        buf.buffer_add_string(strPath);
        SftpSendMsg(buf);
        m_log.Trace("Sent message T:%u I:%u", static_cast<unsigned>(SSH2_FXP_REALPATH), nId);
    }

    _SFTPBUF buf;
    SftpGetMsg(buf, nLimitMs);
    const uint8_t nType = buf.buffer_get_char();
    const uint32_t nReplyId = buf.buffer_get_int();
    // Compared before the type is looked at, since status and name replies both carry the id. With
    // one request outstanding, another id means the stream is out of step.
    if (nReplyId != nId)
        m_log.Fatal("ID mismatch (%u != %u)", nReplyId, nId);
    if (nType == SSH2_FXP_STATUS) {
        const uint32_t nStatus = buf.buffer_get_int();
        m_log.Error("Couldn't canonicalise: %s", qUtf8Printable(StatusText(nStatus)));
        return QString();
    }
    if (nType != SSH2_FXP_NAME)
        m_log.Fatal("Expected SSH2_FXP_NAME(%u) packet, got %u",
                    static_cast<unsigned>(SSH2_FXP_NAME), nType);
    const uint32_t nCount = buf.buffer_get_int();
    // A count of zero is refused too.
    if (nCount != 1)
        m_log.Fatal("Got multiple names (%d) from SSH_FXP_REALPATH", static_cast<int>(nCount));
    const QString strName = buf.buffer_get_string();
    buf.buffer_get_string(); // the long name: read for its checks only
    // The result is dropped; the call makes a truncated attribute block fatal.
    DecodeAttrib(buf);
    m_log.Trace("SSH_FXP_REALPATH %s -> %s", qUtf8Printable(strPath), qUtf8Printable(strName));
    return strName;
}

_SFTPATTR CSftpChannel::DecodeAttrib(_SFTPBUF &buf)
{
    _SFTPATTR attr;
    // The fields carry no tags, so these tests must keep the wire order. Flags 0x0000000C, for
    // example, mean 12 more bytes: permissions, then atime and mtime. A missing test would shift
    // the fields after it.
    attr.flags = buf.buffer_get_int();
    if (attr.flags & SSH2_FILEXFER_ATTR_SIZE)
        attr.size = buf.buffer_get_int64();
    if (attr.flags & SSH2_FILEXFER_ATTR_UIDGID) {
        attr.uid = buf.buffer_get_int();
        attr.gid = buf.buffer_get_int();
    }
    if (attr.flags & SSH2_FILEXFER_ATTR_PERMISSIONS)
        attr.permissions = buf.buffer_get_int();
    if (attr.flags & SSH2_FILEXFER_ATTR_ACMODTIME) {
        attr.atime = buf.buffer_get_int();
        attr.mtime = buf.buffer_get_int();
    }
    if (attr.flags & SSH2_FILEXFER_ATTR_EXTENDED) {
        // Each pair takes at least 8 bytes of the packet, so a huge count runs
        // out of packet (a fatal error) long before it costs anything.
        const uint32_t nCount = buf.buffer_get_int();
        for (uint32_t i = 0; i < nCount; ++i) {
            const QString strType = buf.buffer_get_string();
            const QString strData = buf.buffer_get_string();
            m_log.Trace("Got file attribute \"%s\"", qUtf8Printable(strType));
        }
    }
    return attr;
}

QString CSftpChannel::StatusText(uint32_t nCode)
{
    static const char *const aTexts[] = {
        "No error",          "End of file",     "No such file or directory",
        "Permission denied", "Failure",         "Bad message",
        "No connection",     "Connection lost", "Operation unsupported",
    };
    // The code is the index: 2 gives "No such file or directory", and 9 or more falls through to
    // the unknown text.
    if (nCode < std::size(aTexts))
        return QString::fromLatin1(aTexts[nCode]);
    return QStringLiteral("Unknown status");
}
