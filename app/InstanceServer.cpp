#include "app/InstanceServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The user id of the process at the other end, or -1 when it cannot be told.
long PeerUid(const QLocalSocket *pSocket)
{
    struct ucred cred
    {
    };
    socklen_t nLength = sizeof(cred);
    if (::getsockopt(int(pSocket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &nLength) !=
            0 ||
        nLength != sizeof(cred))
        return -1;
    return long(cred.uid);
}

} // namespace

CInstanceServer::CInstanceServer(QObject *pParent)
    : QObject(pParent), m_pServer(new QLocalServer(this))
{
    connect(m_pServer, &QLocalServer::newConnection, this, &CInstanceServer::OnNewConnection);
}

CInstanceServer::~CInstanceServer() = default;

bool CInstanceServer::Listen(const QString &strPath, QString *pError)
{
    // Whoever called found no program answering there: what is left is stale.
    QLocalServer::removeServer(strPath);
    if (m_pServer->listen(strPath))
        return true;
    if (pError)
        *pError = m_pServer->errorString();
    return false;
}

void CInstanceServer::OnNewConnection()
{
    while (QLocalSocket *pSocket = m_pServer->nextPendingConnection()) {
        connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
        if (PeerUid(pSocket) != long(::getuid())) {
            ++m_nRefused;
            pSocket->abort();
            pSocket->deleteLater();
            continue;
        }
        connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket] { OnReadyRead(pSocket); });
        QTimer::singleShot(kReadTimeoutMs, pSocket, [pSocket] { pSocket->abort(); });
        // Bytes may have come with the connection already.
        if (pSocket->bytesAvailable() > 0)
            OnReadyRead(pSocket);
    }
}

void CInstanceServer::OnReadyRead(QLocalSocket *pSocket)
{
    // Kept on the socket until the message is whole; the decoder refuses a length
    // above the limit before the rest is read.
    QByteArray buffer = pSocket->property("velmoraBuffer").toByteArray();
    buffer += pSocket->readAll();
    CInstanceMessage message;
    switch (CInstanceMessage::Decode(buffer, &message)) {
    case CInstanceMessage::EDecode::Incomplete:
        pSocket->setProperty("velmoraBuffer", buffer);
        return;
    case CInstanceMessage::EDecode::Invalid:
        pSocket->abort();
        return;
    case CInstanceMessage::EDecode::Complete:
        break;
    }
    disconnect(pSocket, &QLocalSocket::readyRead, this, nullptr);
    pSocket->write(&kAck, 1);
    pSocket->disconnectFromServer();
    Q_EMIT Received(message);
}
