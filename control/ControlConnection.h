#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

class CControlService;

// One peer of the control socket, already known to be of this user: reads one
// request line (at most CControlRequest::kMaxBytes, within kRequestTimeoutMs),
// answers it, and closes; a watch goes on sending events until the peer closes
// or falls kMaxBehindBytes behind. Nothing blocks: reads and writes wait for
// the descriptor on the event loop. Deletes itself when done.
class CControlConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRequestTimeoutMs = 5000;
    static constexpr qsizetype kMaxBehindBytes = 1024 * 1024;

    CControlConnection(CUniqueFd fd, CControlService &service, QObject *pParent = nullptr);
    ~CControlConnection() override;
    CControlConnection(const CControlConnection &) = delete;
    CControlConnection &operator=(const CControlConnection &) = delete;

private:
    void OnReadable();
    void OnWritable();
    void Handle(const QByteArray &line);
    void Send(const QJsonObject &reply, bool bLast);
    void Flush();
    void Finish();

    CControlService &m_service;
    CUniqueFd m_fd;
    QSocketNotifier m_readNotifier;
    QSocketNotifier m_writeNotifier;
    QTimer m_requestTimer;
    QByteArray m_in;
    QByteArray m_out;
    bool m_bRequestRead = false;
    bool m_bWatching = false;
    bool m_bCloseWhenSent = false;
    bool m_bFinished = false;
};
