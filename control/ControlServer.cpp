/*
 * Opens a listening Unix socket at a path and hands each accepted peer to a CControlConnection.
 * Listen binds, narrows the file's mode and listens, and only then fills the members and sets up
 * the notifier, so a failed call leaves the object as it was. From then on the notifier drives
 * OnAcceptReady from the event loop. The destructor takes down the notifier, the descriptor and
 * the file, in that order.
 */
#include "control/ControlServer.h"

#include "control/ControlConnection.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool FillAddress(const QByteArray &path, sockaddr_un &addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    // An empty path would give a Linux abstract address, which has no file. The >= keeps room for
    // the closing zero: sun_path has 108 bytes on Linux, so 107 is the longest path.
    if (path.isEmpty() || path.size() >= qsizetype(sizeof addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

bool Bind(int fd, const sockaddr_un &addr)
{
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
}

// A socket file that refuses connects was left by a program that died.
bool IsStaleSocket(const sockaddr_un &addr)
{
    struct stat st
    {
    };
    // lstat does not follow a symbolic link, so a link or an ordinary file at the path never
    // counts as stale and is not removed.
    if (::lstat(addr.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    const CUniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Only a refused connect shows that nobody listens. Success means a live server, and any other
    // error, such as a denied permission, proves nothing.
    return probe.IsValid() &&
           ::connect(probe.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 &&
           errno == ECONNREFUSED;
}

// On failure the id stays 0, which is root's, so the caller must look at *pbKnown too. Otherwise
// an unknown peer would match when Velmora itself runs as root.
uid_t PeerUid(int fd, bool *pbKnown)
{
    ucred cred{};
    socklen_t nLength = sizeof cred;
    *pbKnown =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &nLength) == 0 && nLength == sizeof cred;
    return cred.uid;
}

// Reads errno, so it must be called before anything else can overwrite it.
QString Errno(const QString &strWhat)
{
    return strWhat + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

CControlServer::CControlServer(CControlService &service, QObject *pParent)
    : QObject(pParent), m_service(service)
{
}

CControlServer::~CControlServer()
{
    // The notifier goes before the descriptor is closed, as it must not watch a closed one.
    delete m_pNotifier;
    if (!m_fd.IsValid())
        return;
    m_fd.Reset();
    // Another Velmora may have replaced a file this one had left.
    struct stat st
    {
    };
    const QByteArray path = m_strPath.toLocal8Bit();
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == m_nInode)
        ::unlink(path.constData());
}

bool CControlServer::Listen(const QString &strPath, QString *pstrError)
{
    sockaddr_un addr;
    if (!FillAddress(strPath.toLocal8Bit(), addr)) {
        *pstrError = QStringLiteral("the path %1 is too long for a socket").arg(strPath);
        return false;
    }
    // Non-blocking, because OnAcceptReady accepts until nothing is left; a blocking socket would
    // then hold up the document's thread.
    CUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsValid()) {
        *pstrError = Errno(QStringLiteral("socket"));
        return false;
    }
    bool bBound = Bind(fd.Get(), addr);
    if (!bBound && errno == EADDRINUSE && IsStaleSocket(addr)) {
        ::unlink(addr.sun_path);
        bBound = Bind(fd.Get(), addr);
    }
    if (!bBound) {
        *pstrError = errno == EADDRINUSE
                         ? QStringLiteral("another Velmora of this user answers at %1").arg(strPath)
                         : Errno(strPath);
        return false;
    }
    // The mode is narrowed before listen, so no connect can succeed while the file still has the
    // mode the umask gave it.
    struct stat st
    {
    };
    // Only the user may connect, also should the folder's mode ever widen.
    if (::chmod(addr.sun_path, 0600) != 0 || ::lstat(addr.sun_path, &st) != 0 ||
        ::listen(fd.Get(), 16) != 0) {
        *pstrError = Errno(strPath);
        ::unlink(addr.sun_path);
        return false;
    }
    m_nInode = st.st_ino;
    m_fd = std::move(fd);
    m_strPath = strPath;
    m_pNotifier = new QSocketNotifier(m_fd.Get(), QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CControlServer::OnAcceptReady);
    return true;
}

void CControlServer::OnAcceptReady()
{
    // One activation can stand for several waiting peers, so all of them are taken.
    for (;;) {
        // On Linux an accepted socket does not inherit these flags from the listening one, so they
        // are asked for again.
        CUniqueFd fdPeer(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fdPeer.IsValid())
            return; // EAGAIN: all taken; anything else: the next activation tries again
        bool bKnown = false;
        if (PeerUid(fdPeer.Get(), &bKnown) != ::getuid() || !bKnown) {
            ++m_nRefused;
            continue; // closed unheard
        }
        // The descriptor closes as fdPeer goes out of scope. With 64 being served, the next peer
        // is taken and dropped rather than left waiting, which would keep waking the notifier.
        if (m_nConnections >= kMaxConnections)
            continue;
        ++m_nConnections;
        auto *pConnection = new CControlConnection(std::move(fdPeer), m_service, this);
        // A place becomes free when the connection object is destroyed, not already when its peer
        // hangs up.
        connect(pConnection, &QObject::destroyed, this, [this] { --m_nConnections; });
    }
}
