#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a second start of the window hands to the one already running: its working
// folder and its command line. The receiver only reads a tunnel file name and the
// options it knows out of it; nothing in it is ever run.
//
// On the wire: four bytes of payload length (big-endian), then the payload, a JSON
// object {"cwd": "/abs/folder", "args": ["--connect", "/abs/file.tun"]}. Fields the
// receiver does not know are ignored, so that a newer sender can add some.
class CInstanceMessage
{
public:
    // A larger payload is refused before it is read: a command line is short.
    static constexpr int kMaxPayload = 64 * 1024;

    enum class EDecode
    {
        Incomplete, // more bytes are needed
        Invalid,    // the connection must be dropped
        Complete,
    };

    CInstanceMessage() = default;
    // The tunnel file of aArgs is made absolute against strWorkDir here, so that the
    // receiver never needs to know the sender's folder to find it.
    CInstanceMessage(const QString &strWorkDir, const QStringList &aArgs);

    QByteArray Encode() const;
    // Reads one message from the start of buffer. Complete sets *pMessage.
    static EDecode Decode(const QByteArray &buffer, CInstanceMessage *pMessage);

    // The first argument that is not an option, absolute; empty when there is none.
    QString TunnelFile() const;
    bool HasOption(const QString &strOption) const { return m_aArgs.contains(strOption); }

    const QString &WorkDir() const { return m_strWorkDir; }
    const QStringList &Args() const { return m_aArgs; }

private:
    QString m_strWorkDir;
    QStringList m_aArgs;
};
