#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

// The command line's end of the control socket: connects to the running
// Velmora of this user, sends one request and reads its reply lines. A socket
// whose listener is of another user (SO_PEERCRED) is left at once, before
// anything is sent.
class CControlClient
{
public:
    // A reply line may be long (the status of a big tree), but not without end.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024 * 1024;

    enum class EConnect
    {
        Connected,
        NoneRunning, // no socket file, or nobody listens at it
        OtherUser,   // the listener is of another user
    };

    enum class ERead
    {
        Line,    // a whole line, its newline removed
        Ended,   // the Velmora closed the connection
        Stopped, // fdStop fired
        Timeout,
        Failed, // an error, or a line longer than kMaxLineBytes
    };

    // RuntimePaths::RuntimeDir() + "/control": where the running Velmora listens.
    static QString SocketPath();

    EConnect Connect(const QString &strPath);
    bool Send(const QByteArray &bytes);
    // Waits for the next line; fdStop -1 for none, nTimeoutMs negative for no limit.
    ERead ReadLine(QByteArray *pLine, int fdStop, int nTimeoutMs);

private:
    CUniqueFd m_fd;
    QByteArray m_buffer;
};
