#include "platform/PipeSrv.h"

#include "platform/RuntimePaths.h"
#include "platform/WaitFor.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxReport = 2047;

// Waits until fd is ready for events or the stop descriptor fires; true when fd is.
bool WaitReady(int fd, short events, int fdStop)
{
    SWaitFd item{fd, events};
    return WaitFor({&item, 1}, fdStop, std::nullopt) == EWaitEnd::Ready;
}

bool PeerIsThisUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool FillAddress(const QByteArray &path, sockaddr_un &addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof addr.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// A socket file left behind by a process that died answers no connect: remove it.
void RemoveIfStale(const sockaddr_un &addr)
{
    const CUniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.IsValid())
        return;
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 &&
        errno == ECONNREFUSED)
        ::unlink(addr.sun_path);
}

} // namespace

CPipeSrv::~CPipeSrv()
{
    Stop();
}

bool CPipeSrv::IsOpen() const
{
    std::lock_guard lock(m_lock);
    return m_hPipe.IsValid();
}

QString CPipeSrv::Path() const
{
    std::lock_guard lock(m_lock);
    return m_strPath;
}

bool CPipeSrv::Create(const QString &strName)
{
    std::lock_guard lock(m_lock);
    StopLocked();
    // The same path as the client's configuration names; empty (errno set) when no
    // private folder could be had, and then no socket is made anywhere.
    const QString strPath = RuntimePaths::ReportSocketPath(strName);
    if (strPath.isEmpty())
        return false;
    sockaddr_un addr;
    if (!FillAddress(strPath.toLocal8Bit(), addr))
        return false;
    CUniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsValid())
        return false;
    RemoveIfStale(addr);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd.Get(), 16) != 0) {
        const int nErrno = errno;
        fd.Reset();
        errno = nErrno;
        return false;
    }
    m_hPipe = std::move(fd);
    m_strPath = strPath;
    return true;
}

bool CPipeSrv::Start(Callback pfnCallback)
{
    std::lock_guard lock(m_lock);
    if (!m_hPipe.IsValid())
        return false;
    EndListener(); // a second start replaces the listener
    if (!m_hStop.Create()) {
        StopLocked();
        return false;
    }
    m_pfnCallback = std::move(pfnCallback);
    try {
        m_thread = std::jthread([this](std::stop_token stop) { Listen(std::move(stop)); });
    } catch (const std::system_error &) {
        StopLocked();
        return false;
    }
    return true;
}

void CPipeSrv::Stop()
{
    std::lock_guard lock(m_lock);
    StopLocked();
}

void CPipeSrv::EndListener()
{
    // Every wait of the listener watches the stop descriptor, so this join ends.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

void CPipeSrv::StopLocked()
{
    EndListener();
    m_hStop.Close();
    if (m_hPipe.IsValid()) {
        m_hPipe.Reset();
        ::unlink(m_strPath.toLocal8Bit().constData());
    }
}

void CPipeSrv::Listen(std::stop_token stop)
{
    // The stop request reaches the waits, a callback's included, as the stop
    // descriptor; the descriptor is closed only after this thread has ended.
    const std::stop_callback wake(stop, [this] { m_hStop.Signal(); });
    while (WaitReady(m_hPipe.Get(), POLLIN, m_hStop.Fd())) {
        const CUniqueFd fdClient(
            ::accept4(m_hPipe.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fdClient.IsValid()) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        if (PeerIsThisUser(fdClient.Get()) && m_pfnCallback)
            m_pfnCallback(fdClient.Get(), m_hStop.Fd());
    }
}

QString CPipeSrv::ReadReport(int fdClient, int fdStop,
                             const std::function<void(const QString &)> &pfnStore)
{
    char buffer[kMaxReport + 1];
    ssize_t nRead = 0;
    for (;;) {
        if (!WaitReady(fdClient, POLLIN, fdStop)) {
            nRead = 0;
            break;
        }
        // MSG_TRUNC gives the message's full length, so an oversized one is seen.
        nRead = ::recv(fdClient, buffer, kMaxReport, MSG_TRUNC);
        if (nRead < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (nRead < 0 || size_t(nRead) > kMaxReport)
            nRead = 0;
        break;
    }
    // The text ends at its first zero byte, as a C string would.
    const QString strReport =
        QString::fromLocal8Bit(buffer, qsizetype(::strnlen(buffer, size_t(nRead))));
    if (pfnStore)
        pfnStore(strReport);
    const uint32_t nCount = uint32_t(nRead);
    const unsigned char reply[4] = {uint8_t(nCount), uint8_t(nCount >> 8), uint8_t(nCount >> 16),
                                    uint8_t(nCount >> 24)};
    // A failed reply is not reported: the client may already be gone.
    (void)::send(fdClient, reply, sizeof reply, MSG_NOSIGNAL);
    return strReport;
}
