#pragma once

#include "platform/SockDiag.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The live figures of the local and dynamic forwards of one client: for each
// forward's port, the connections open now and the bytes that went through
// them since this object was made. A forward's connections are the sockets its
// listener accepted, so they have the forward's port as their local port and
// are held by the client's ssh.
//
// Each Update reads the kernel's connections on the ports and keeps, per
// socket (by the kernel's cookie, which stays the same across reads), the
// counts it had at the last read. A socket that is gone gives its last counts
// to the port's total. So a connection that opens and closes between two reads
// is not counted at all, and the bytes a connection carried after the last
// read before it closed are missed. The caller chooses how often to read.
//
// A socket counts only when the client's processes hold it: one of another
// program that uses the same local port does not. Once counted, a socket is
// followed until it is gone, also while it closes without a holder, so that
// the bytes it still delivers are seen; it is no longer open then.
//
// Uses no Qt. Not thread-safe: one thread updates and reads the figures.
class CForwardTraffic
{
public:
    struct CFigures
    {
        unsigned nOpen = 0;
        // Bytes the client sent to the program that connected to the forward
        // and that program acknowledged: what came through the tunnel.
        uint64_t nBytesSent = 0;
        // Bytes the client received from that program: what went into the tunnel.
        uint64_t nBytesReceived = 0;

        bool operator==(const CFigures &) const = default;
    };

    // Reads the connections on aPorts (IPv4 and IPv6) and takes them as Take
    // does. aClientInodes are the socket inodes the client's processes hold
    // (see ProcFiles::ReadTreeSocketInodes), read just before: a connection
    // accepted after that read counts from the next Update on, with all its
    // bytes. Ports left out are read as having no connections. False, with the
    // figures as they were, when the kernel does not answer.
    bool Update(const std::vector<uint16_t> &aPorts,
                const std::unordered_set<uint64_t> &aClientInodes);

    // The connections on aPorts of both families, read for Take: one reading
    // may serve the forwards of many clients. False, with aConnections as it
    // was, when the kernel does not answer.
    static bool ReadConnections(const std::vector<uint16_t> &aPorts,
                                std::vector<SockDiag::CTcpConnection> &aConnections);

    // One step from connections already read, all of those on the forwards'
    // ports (those on other ports are passed over): one left out is taken as
    // gone. On an exception the figures stay as they were.
    void Take(const std::vector<SockDiag::CTcpConnection> &aConnections,
              const std::unordered_set<uint64_t> &aClientInodes);

    // The figures of nPort as of the last Update; zero for a port never seen.
    CFigures Figures(uint16_t nPort) const;

    // How many reads in a row a counted socket may be missing before it is
    // taken as gone. A dump too large for one part is read in parts, and a
    // socket that closes meanwhile can make the kernel skip another one; if
    // that one came back after being taken as gone, its bytes would count twice.
    static constexpr unsigned kReadsBeforeGone = 2;

private:
    struct CFollowed
    {
        uint16_t nPort = 0;
        uint64_t nBytesSent = 0;
        uint64_t nBytesReceived = 0;
        unsigned nMissed = 0; // reads in a row without it
    };

    std::unordered_map<uint64_t, CFollowed> m_followed; // by socket cookie
    std::unordered_map<uint16_t, CFigures> m_gone;      // the totals of sockets gone, by port
    std::unordered_map<uint16_t, CFigures> m_figures;   // by port, as Figures tells them
};
