/*
 * Hands one message to a program that listens on a local socket, and blocks until it answers with
 * a single byte or the time is up. The order is connect, write, read, and the step that fails
 * decides the result.
 */
#include "app/InstanceClient.h"

#include "app/InstanceServer.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

namespace InstanceClient {

EHandOver HandOver(const QString &strPath, const CInstanceMessage &message, int nTimeoutMs)
{
    // One budget covers all steps: of 1000 ms, 300 spent on connecting leave 700 for the rest.
    QDeadlineTimer deadline(nTimeoutMs);
    QLocalSocket socket;
    socket.connectToServer(strPath);
    // A refused connection or a missing file: the first program is not there.
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return EHandOver::NoneRunning;
    socket.write(message.Encode());
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return EHandOver::NoAnswer;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return EHandOver::NoAnswer;
    }
    char chAnswer = 0;
    // Any byte other than kAck counts as no answer.
    if (socket.read(&chAnswer, 1) != 1 || chAnswer != CInstanceServer::kAck)
        return EHandOver::NoAnswer;
    return EHandOver::Delivered;
}

} // namespace InstanceClient
