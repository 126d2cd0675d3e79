/*
 * Runs a loopback TCP server on one background thread and gives tests a client that pushes bytes
 * through a port and collects what returns. Start opens the listener and an eventfd, then starts
 * the thread in Serve, which hands each accepted connection to ServeOne. Stop signals the eventfd,
 * which ends whichever wait the thread is in, and joins it before closing both descriptors.
 * EchoThrough works on its caller's thread and shares only the address, wait and send helpers with
 * the server.
 */
#include "LoopbackService.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(uint16_t nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Waits for fd or the stop descriptor; true when fd is ready.
bool WaitReady(int fd, short events, int fdStop, int nTimeoutMs = -1)
{
    pollfd fds[2] = {{fd, events, 0}, {fdStop, POLLIN, 0}};
    for (;;) {
        // Without a stop descriptor only the first entry is polled.
        const int n = ::poll(fds, fdStop >= 0 ? 2 : 1, nTimeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        // A pending stop wins over ready data, and a timeout (n == 0) counts as not ready.
        return n > 0 && fds[0].revents != 0 && !(fdStop >= 0 && fds[1].revents);
    }
}

bool SendAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; SIGPIPE would by default end
        // the whole test process.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

bool CLoopbackService::Start()
{
    m_fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_fdStop = ::eventfd(0, EFD_CLOEXEC);
    // Port 0 lets the kernel pick a free port; getsockname below reads it back into addr.
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (m_fdListen < 0 || m_fdStop < 0 ||
        ::bind(m_fdListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(m_fdListen, 16) != 0 ||
        ::getsockname(m_fdListen, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        Stop();
        return false;
    }
    m_nPort = ntohs(addr.sin_port);
    m_thread = std::thread(&CLoopbackService::Serve, this);
    return true;
}

void CLoopbackService::Stop()
{
    if (m_fdStop >= 0) {
        // Nothing reads the eventfd, so it stays readable and stops the wait in ServeOne and then
        // the one in Serve.
        const uint64_t one = 1;
        (void)!::write(m_fdStop, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    // Resetting to -1 lets Stop run again, as the destructor does, or after a Start that failed
    // halfway.
    for (int *pFd : {&m_fdListen, &m_fdStop}) {
        if (*pFd >= 0)
            ::close(*pFd);
        *pFd = -1;
    }
}

void CLoopbackService::Serve()
{
    while (WaitReady(m_fdListen, POLLIN, m_fdStop)) {
        const int fd = ::accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ServeOne(fd);
        ::close(fd);
    }
}

void CLoopbackService::ServeOne(int fd)
{
    char buffer[4096];
    bool bFirst = true;
    while (WaitReady(fd, POLLIN, m_fdStop)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        // Only a connection's first chunk can be a request; a later "GET " is echoed as data.
        if (bFirst && n >= 4 && std::memcmp(buffer, "GET ", 4) == 0) {
            const std::string strBody = kPage;
            const std::string strReply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                                         "Content-Length: " +
                                         std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
            SendAll(fd, strReply.data(), strReply.size());
            return;
        }
        bFirst = false;
        if (!SendAll(fd, buffer, size_t(n)))
            return;
    }
}

std::string EchoThrough(uint16_t nPort, const std::string &strData, int nTimeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Loopback(nPort);
    std::string strBack;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 &&
        SendAll(fd, strData.data(), strData.size())) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        char buffer[4096];
        while (strBack.size() < strData.size()) {
            // One deadline covers all reads: 100000 bytes need at least 25 of them, each waiting
            // only for the time left.
            const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now())
                                   .count();
            if (nLeft <= 0 || !WaitReady(fd, POLLIN, -1, int(nLeft)))
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            strBack.append(buffer, size_t(n));
        }
    }
    ::close(fd);
    return strBack;
}
