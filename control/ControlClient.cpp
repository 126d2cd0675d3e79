/*
 * Talks to the control socket with blocking calls. Connect opens the socket and checks the peer's
 * user, and only a full success stores the descriptor that Send and ReadLine use. Send writes all
 * its bytes; ReadLine cuts lines out of m_buffer, which carries what came after a newline over to
 * the next call.
 */
#include "control/ControlClient.h"

#include "platform/RuntimePaths.h"
#include "platform/WaitFor.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

QString CControlClient::SocketPath()
{
    return RuntimePaths::RuntimeDir() + QStringLiteral("/control");
}

CControlClient::EConnect CControlClient::Connect(const QString &strPath)
{
    const QByteArray path = strPath.toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The strict bound keeps one zero byte after the path: with a sun_path of 108 bytes, 107 still
    // fit. A longer path counts as nobody listening.
    if (path.isEmpty() || path.size() >= qsizetype(sizeof addr.sun_path))
        return EConnect::NoneRunning;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    CUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.IsValid() ||
        ::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        return EConnect::NoneRunning;
    ucred cred{};
    socklen_t nLength = sizeof cred;
    // A failed query is treated like a foreign user, so an unknown peer is never sent anything.
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &nLength) != 0 ||
        nLength != sizeof cred || cred.uid != ::getuid())
        return EConnect::OtherUser;
    m_fd = std::move(fd);
    // Bytes left from an earlier connection must not become the start of this one's first line.
    m_buffer.clear();
    return EConnect::Connected;
}

bool CControlClient::Send(const QByteArray &bytes)
{
    qsizetype nDone = 0;
    while (nDone < bytes.size()) {
        // The kernel may take only a part: after 60 of 100 bytes the next round sends the other
        // 40. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that ends the
        // process.
        const ssize_t nSent = ::send(m_fd.Get(), bytes.constData() + nDone,
                                     size_t(bytes.size() - nDone), MSG_NOSIGNAL);
        if (nSent < 0 && errno == EINTR)
            continue;
        if (nSent <= 0)
            return false;
        nDone += nSent;
    }
    return true;
}

CControlClient::ERead CControlClient::ReadLine(QByteArray *pLine, int fdStop, int nTimeoutMs)
{
    // Set once for the whole line, so that a peer sending byte by byte cannot stretch the limit.
    const WaitDeadline deadline = DeadlineIn(nTimeoutMs);
    for (;;) {
        // Looked at before waiting: if "a\nb\n" came in one read, the second call finds its line
        // here, while the socket may stay silent.
        if (const qsizetype nEnd = m_buffer.indexOf('\n'); nEnd >= 0) {
            *pLine = m_buffer.left(nEnd);
            m_buffer.remove(0, nEnd + 1);
            return ERead::Line;
        }
        if (m_buffer.size() > kMaxLineBytes)
            return ERead::Failed;
        SWaitFd item{m_fd.Get(), POLLIN};
        switch (WaitFor({&item, 1}, fdStop, deadline)) {
        case EWaitEnd::Ready:
            break;
        case EWaitEnd::Stopped:
            return ERead::Stopped;
        case EWaitEnd::Timeout:
            return ERead::Timeout;
        case EWaitEnd::Failed:
            return ERead::Failed;
        }
        char buffer[65536];
        const ssize_t nRead = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return errno == ECONNRESET ? ERead::Ended : ERead::Failed;
        // An unfinished line in the buffer is not handed out; the caller only learns that the
        // connection ended.
        if (nRead == 0)
            return ERead::Ended;
        m_buffer.append(buffer, nRead);
    }
}
