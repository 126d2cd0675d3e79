#pragma once

#include "platform/ForwardTraffic.h"

#include <QElapsedTimer>

#include <sys/types.h>

#include <cstdint>
#include <unordered_map>

struct _TUNDATA;

// The live figures of the forwards, read only when someone asks (a tool tip,
// the control interface's status and watch), and then at most once a second
// per server: one look at its client's processes and one question to the
// kernel serve every forward of that server for a second. On the thread that
// owns the tree.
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

    bool Refresh(const _TUNDATA *pServer, CServerMeter &meter);

    std::unordered_map<uint64_t, CServerMeter> m_meters; // by the server's entry id
};
