#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <sys/un.h>

// Peers of a control socket that the control tests play: a socket file left by
// a Velmora that died, and a request from another user.
namespace SocketPeers {

// The address of the socket file at path (cut to what the address holds).
sockaddr_un SocketAddress(const QByteArray &path);

// Binds a socket file at strPath and closes it unheard, as a killed Velmora
// leaves it. False when it could not be made.
bool LeaveStaleSocket(const QString &strPath);

// Forks a child that becomes user 65534, connects to strPath, sends request and
// reads the answer to its end; it gives up after nLimitS seconds. The caller
// waits for it (its own way: a server in this process needs its event loop to
// run meanwhile) and reads its status with PeerResult.
pid_t StartOtherUsersPeer(const QString &strPath, const QByteArray &request, int nLimitS);

// The peer's outcome from its wait status: -1 it could not connect, -2 it did
// not end normally, else how many bytes it was answered (at most 99).
int PeerResult(int nStatus);

} // namespace SocketPeers
