#pragma once

#include "app/InstanceMessage.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The running window's end of the hand-over socket. Only this user's processes
// are heard: the socket lies in a private folder, and a peer of another user id
// (SO_PEERCRED) is dropped before a byte of it is read. A message is answered with
// one byte once it was decoded; then Received is emitted.
class CInstanceServer : public QObject
{
    Q_OBJECT

public:
    // The byte that tells the sender its message arrived.
    static constexpr char kAck = 'K';
    // A peer that sends no whole message in this time is dropped.
    static constexpr int kReadTimeoutMs = 5000;

    explicit CInstanceServer(QObject *pParent = nullptr);
    ~CInstanceServer() override;

    // Listens at strPath, replacing a socket file left there by a program that
    // died. False (with the reason) when it cannot listen.
    bool Listen(const QString &strPath, QString *pError);
    // Connections dropped because of their peer's user id, for the tests.
    int RefusedPeers() const { return m_nRefused; }

Q_SIGNALS:
    void Received(const CInstanceMessage &message);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *pSocket);

    QLocalServer *m_pServer;
    int m_nRefused = 0;
};
