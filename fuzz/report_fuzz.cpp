// Threat model: any process of the user can connect to a report socket while a
// connect runs, and a broken or hostile ssh client can send any bytes as a
// report. Neither may crash the listener, make it read past its buffer, or make
// the port lookup misparse: whatever arrives, a report is plain text and the
// lookup returns a number.
#include "engine/PortReports.h"
#include "platform/PipeSrv.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first two bytes choose the destination port to look up; the rest is
    // split at 0xFF bytes into messages, each sent as one packet.
    if (size < 2)
        return 0;
    const uint32_t nPort = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    data += 2;
    size -= 2;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    const int fdStop = ::eventfd(0, EFD_CLOEXEC);
    CPortReports reports;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0xFF)
            continue;
        (void)::send(fds[1], data + start, i - start, MSG_NOSIGNAL);
        reports.Append(CPipeSrv::ReadReport(fds[0], fdStop));
        unsigned char reply[4];
        (void)::recv(fds[1], reply, sizeof reply, MSG_DONTWAIT);
        start = i + 1;
    }
    for (const QString &strReport : reports.Snapshot()) {
        const qsizetype i1 = strReport.indexOf(u':');
        const QString strHost = i1 < 0 ? QString() : strReport.mid(i1 + 1).section(u':', 0, 0);
        (void)reports.FindAssignedPort(strHost, nPort);
    }
    ::close(fdStop);
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
