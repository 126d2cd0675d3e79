/*
 * Turns successive readings of the kernel's TCP sockets into running totals per port. Update reads
 * both address families through ReadConnections and hands them to Take, which works out the next
 * state from the last one and the new reading. Figures only looks up what the last Take left, so
 * it costs no system call.
 */
#include "platform/ForwardTraffic.h"

#include <sys/socket.h>

#include <algorithm>

namespace {

// The kernel counts a FIN as one byte, sent once the peer acknowledged it and
// received once it was taken in. The states tell when that happened.
uint64_t PayloadSent(const SockDiag::CTcpConnection &connection)
{
    // In FIN_WAIT2 the peer has acknowledged the FIN: 101 bytes acknowledged mean 100 of payload.
    // The test for zero keeps the unsigned count from wrapping.
    const bool bFinAcked = connection.nState == SockDiag::kTcpFinWait2;
    return connection.nBytesAcked - (bFinAcked && connection.nBytesAcked > 0 ? 1 : 0);
}

uint64_t PayloadReceived(const SockDiag::CTcpConnection &connection)
{
    const bool bFinTaken = connection.nState == SockDiag::kTcpCloseWait ||
                           connection.nState == SockDiag::kTcpLastAck ||
                           connection.nState == SockDiag::kTcpClosing;
    return connection.nBytesReceived - (bFinTaken && connection.nBytesReceived > 0 ? 1 : 0);
}

bool IsHeld(const SockDiag::CTcpConnection &connection,
            const std::unordered_set<uint64_t> &aClientInodes)
{
    // Inode 0 is a socket that no process has open any more, so it never counts as held.
    return connection.nInode != 0 && aClientInodes.count(connection.nInode) != 0;
}

} // namespace

bool CForwardTraffic::ReadConnections(const std::vector<uint16_t> &aPorts,
                                      std::vector<SockDiag::CTcpConnection> &aConnections)
{
    try {
        std::vector<SockDiag::CTcpConnection> aFound;
        // Both families or none: a family not read would take its sockets as
        // gone, and count them again when they are read the next time.
        if (!SockDiag::ReadTcpConnections(AF_INET, aPorts, aFound) ||
            !SockDiag::ReadTcpConnections(AF_INET6, aPorts, aFound))
            return false;
        // Swapped only after both reads succeeded, which leaves the caller's list untouched on
        // failure.
        aConnections.swap(aFound);
    } catch (...) {
        return false;
    }
    return true;
}

bool CForwardTraffic::Update(const std::vector<uint16_t> &aPorts,
                             const std::unordered_set<uint64_t> &aClientInodes)
{
    std::vector<SockDiag::CTcpConnection> aConnections;
    if (!ReadConnections(aPorts, aConnections))
        return false;
    try {
        Take(aConnections, aClientInodes);
    } catch (...) {
        return false;
    }
    return true;
}

void CForwardTraffic::Take(const std::vector<SockDiag::CTcpConnection> &aConnections,
                           const std::unordered_set<uint64_t> &aClientInodes)
{
    // Built aside and swapped in at the end, so that a failed step changes nothing.
    std::unordered_map<uint64_t, CFollowed> followed;
    std::unordered_map<uint16_t, CFigures> gone(m_gone);
    std::unordered_map<uint16_t, CFigures> figures;
    for (const SockDiag::CTcpConnection &connection : aConnections) {
        const auto old = m_followed.find(connection.nCookie);
        const bool bHeld = IsHeld(connection, aClientInodes);
        // A socket enters the books only while held; one already followed stays in them without a
        // holder.
        if (old == m_followed.end() && !bHeld)
            continue;
        // A cookie listed twice in one reading finds its entry here the second time: it is not
        // counted open again, and its byte counts merge through the maximum below.
        const auto [it, bNew] = followed.try_emplace(connection.nCookie);
        CFollowed &socket = it->second;
        if (bNew) {
            // Carries the earlier counts over, so that a reading without counts, or with lower
            // ones, cannot make the totals fall.
            if (old != m_followed.end())
                socket = old->second;
            socket.nPort = connection.nLocalPort;
            socket.nMissed = 0;
            if (bHeld)
                ++figures[socket.nPort].nOpen;
        }
        // The counts only grow; a read without them keeps the last ones.
        if (connection.bCounted) {
            socket.nBytesSent = std::max(socket.nBytesSent, PayloadSent(connection));
            socket.nBytesReceived = std::max(socket.nBytesReceived, PayloadReceived(connection));
        }
    }
    for (const auto &[nCookie, socket] : m_followed) {
        if (followed.count(nCookie) != 0)
            continue;
        // With kReadsBeforeGone at 2, the first miss gives 0 + 1 < 2 and the socket is kept with
        // its last counts; a second miss in a row gives 1 + 1 = 2 and its bytes move to the port's
        // total. While missing it adds bytes but is not counted open.
        if (socket.nMissed + 1 < kReadsBeforeGone) {
            CFollowed &missing = followed[nCookie];
            missing = socket;
            ++missing.nMissed;
            continue;
        }
        CFigures &total = gone[socket.nPort];
        total.nBytesSent += socket.nBytesSent;
        total.nBytesReceived += socket.nBytesReceived;
    }
    // Each socket's bytes are now either in gone or in followed, never in both, so adding the two
    // counts them once. Ports whose sockets have all gone keep their totals this way.
    for (const auto &[nPort, total] : gone) {
        CFigures &port = figures[nPort];
        port.nBytesSent += total.nBytesSent;
        port.nBytesReceived += total.nBytesReceived;
    }
    for (const auto &[nCookie, socket] : followed) {
        CFigures &port = figures[socket.nPort];
        port.nBytesSent += socket.nBytesSent;
        port.nBytesReceived += socket.nBytesReceived;
    }
    // Everything that allocates is done by now; the swaps only exchange contents, so the three
    // maps change together.
    m_followed.swap(followed);
    m_gone.swap(gone);
    m_figures.swap(figures);
}

CForwardTraffic::CFigures CForwardTraffic::Figures(uint16_t nPort) const
{
    const auto it = m_figures.find(nPort);
    return it == m_figures.end() ? CFigures() : it->second;
}
