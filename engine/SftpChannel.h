#pragma once

#include <QString>

#include <cstdint>

class CPipeRd;
class CPipeWr;
class CSessionLog;
struct _SFTPBUF;

// File attributes of a name entry; a field is filled when its flag is set.
struct _SFTPATTR
{
    uint32_t flags = 0;
    uint64_t size = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t permissions = 0;
    uint32_t atime = 0;
    uint32_t mtime = 0;
};

// The client side of SFTP version 3 over the ssh client's standard streams,
// used only to prove the login (init) and that the link is alive (realpath).
// Everything received is untrusted: every length is checked against the packet
// and the limits before it is used. Failures are written through the log; a
// fatal one raises CEngineFatal and leaves the stream unusable until the next
// launch. The caller holds the session lock, so one request is outstanding.
class CSftpChannel
{
public:
    static constexpr uint32_t kMaxPacket = 0x40000;

    CSftpChannel(CPipeWr &pipeIn, CPipeRd &pipeOut, CSessionLog &log)
        : m_pipeIn(pipeIn), m_pipeOut(pipeOut), m_log(log)
    {
    }

    // Sends the buffer's content as one packet and empties the buffer.
    void SftpSendMsg(_SFTPBUF &buf);
    // Receives one packet (type byte first, length consumed) into an empty buffer.
    // With nLimitMs not -1, a packet that has not come whole by then is fatal
    // ("No answer from the server within N s"); so is one that has not come
    // by the deadline of a hurry of the read, which then gives N.
    void SftpGetMsg(_SFTPBUF &buf, int nLimitMs = -1);
    // True when the server answered the init with a version packet.
    bool SftpInit();
    // The server's name for strPath, or an empty string after a status reply.
    // The keep-alive passes a limit for the answer (see SftpGetMsg).
    QString SftpRealPath(const QString &strPath, int nLimitMs = -1);
    _SFTPATTR DecodeAttrib(_SFTPBUF &buf);
    static QString StatusText(uint32_t nCode);

    uint32_t SftpVersion() const { return m_nSftpVersion; }
    // The id the next request carries; ids run on across launches.
    uint32_t NextMsgId() const { return m_nMsgId; }

private:
    CPipeWr &m_pipeIn;
    CPipeRd &m_pipeOut;
    CSessionLog &m_log;
    uint32_t m_nSftpVersion = 0;
    uint32_t m_nMsgId = 1;
};
