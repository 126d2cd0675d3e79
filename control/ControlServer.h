#pragma once

#include "platform/UniqueFd.h"

#include <QObject>
#include <QString>

#include <sys/types.h>

class CControlService;
class QSocketNotifier;

// The control socket: AF_UNIX, SOCK_STREAM, mode 0600, in the user's private
// run-time folder, served from the document's thread. Every peer's user id is
// read with SO_PEERCRED as it is accepted; a peer of another user is closed
// before a byte of it is read. Each accepted peer becomes a CControlConnection.
class CControlServer : public QObject
{
    Q_OBJECT

public:
    // Peers served at once; more are closed unheard until some have ended.
    static constexpr int kMaxConnections = 64;

    explicit CControlServer(CControlService &service, QObject *pParent = nullptr);
    // Closes the socket and removes its file (when it is still this one's).
    ~CControlServer() override;
    CControlServer(const CControlServer &) = delete;
    CControlServer &operator=(const CControlServer &) = delete;

    // Listens at strPath, whose folder the caller has made private. A socket
    // file there that answers no connect (left by a program that died) is
    // replaced; one that answers belongs to another running Velmora and is
    // left alone. False with the reason.
    bool Listen(const QString &strPath, QString *pstrError);
    QString Path() const { return m_strPath; }
    // Peers closed unheard because of their user id.
    int RefusedPeers() const { return m_nRefused; }

private:
    void OnAcceptReady();

    CControlService &m_service;
    CUniqueFd m_fd;
    QSocketNotifier *m_pNotifier = nullptr;
    QString m_strPath;
    ino_t m_nInode = 0; // of the socket file this server made
    int m_nConnections = 0;
    int m_nRefused = 0;
};
