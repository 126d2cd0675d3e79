#pragma once

#include "platform/ForwardTraffic.h"

#include <QElapsedTimer>

#include <sys/types.h>

#include <cstdint>
#include <unordered_map>

struct _TUNDATA;

// The live figures of the forwards, read only when someone asks (a tool tip,
// the control interface's status and watch), and then at most once a second
// per server. A read serves every server of the tree whose figures are older
// than that: one pass over the host's processes and one question to the
// kernel per address family, however many servers there are. On the thread
// that owns the tree.
class CTrafficMeter
{
public:
    static constexpr int kMinReadIntervalMs = 1000;

    struct CFigures
    {
        // False for a remote forward (its connections are made on the server;
        // the client side cannot count them) and for a forward whose server is
        // not connected.
        bool bCounted = false;
        unsigned nOpen = 0;
        uint64_t nBytesSent = 0;     // through the tunnel to the program that connected
        uint64_t nBytesReceived = 0; // from that program into the tunnel
    };

    // The figures of a forward (a tunnel entry) since its server's client
    // started.
    CFigures Figures(const _TUNDATA *pForward);

private:
    struct CServerMeter
    {
        pid_t pidClient = 0;
        CForwardTraffic traffic;
        QElapsedTimer lastRead; // invalid: never read
    };

    // The meter of a connected server with its client now; null for one
    // without a client.
    CServerMeter *MeterOf(const _TUNDATA *pServer);
    // Reads the figures of every server of the tree that are due.
    void RefreshDue(const _TUNDATA *pAnyEntry);
    static bool IsDue(const CServerMeter &meter);

    std::unordered_map<uint64_t, CServerMeter> m_meters; // by the server's entry id
};
