#include "control/ControlConnection.h"

#include "control/ControlReply.h"
#include "control/ControlRequest.h"
#include "control/ControlService.h"

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <utility>

CControlConnection::CControlConnection(CUniqueFd fd, CControlService &service, QObject *pParent)
    : QObject(pParent), m_service(service), m_fd(std::move(fd)),
      m_readNotifier(m_fd.Get(), QSocketNotifier::Read),
      m_writeNotifier(m_fd.Get(), QSocketNotifier::Write)
{
    m_writeNotifier.setEnabled(false);
    connect(&m_readNotifier, &QSocketNotifier::activated, this, &CControlConnection::OnReadable);
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, &CControlConnection::OnWritable);
    m_requestTimer.setSingleShot(true);
    connect(&m_requestTimer, &QTimer::timeout, this, [this] {
        Send(ControlReply::Error(
                 ControlReply::EError::BadRequest,
                 QStringLiteral("no whole request within %1 s").arg(kRequestTimeoutMs / 1000)),
             true);
    });
    m_requestTimer.start(kRequestTimeoutMs);
}

CControlConnection::~CControlConnection()
{
    // The notifiers go before the descriptor they watch.
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
}

void CControlConnection::OnReadable()
{
    char buffer[16384];
    if (m_bRequestRead) {
        // A watch's peer: what it sends is dropped, its end ends the watch.
        const ssize_t nRead = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
        if (nRead == 0 || (nRead < 0 && errno != EAGAIN && errno != EINTR))
            Finish();
        return;
    }
    // Never more than the limit and one byte, which tells an oversized request.
    const size_t nWanted =
        std::min(sizeof buffer, size_t(CControlRequest::kMaxBytes + 1 - m_in.size()));
    const ssize_t nRead = ::recv(m_fd.Get(), buffer, nWanted, 0);
    if (nRead < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (nRead < 0 || (nRead == 0 && m_in.isEmpty())) {
        Finish();
        return;
    }
    m_in.append(buffer, nRead);
    if (const qsizetype nEnd = m_in.indexOf('\n'); nEnd >= 0) {
        Handle(m_in.left(nEnd + 1));
    } else if (m_in.size() > CControlRequest::kMaxBytes) {
        Handle(m_in); // refused for its length
    } else if (nRead == 0) {
        Handle(m_in); // the peer ended its request without a newline
    }
}

void CControlConnection::Handle(const QByteArray &line)
{
    m_bRequestRead = true;
    m_requestTimer.stop();
    m_in.clear();
    // One request per connection: from now on only a watch reads, to see its
    // peer go. A peer that half-closes after its request still gets its answer.
    m_readNotifier.setEnabled(false);
    CControlRequest request;
    QString strError;
    if (!CControlRequest::Decode(line, &request, &strError)) {
        Send(ControlReply::Error(ControlReply::EError::BadRequest, strError), true);
        return;
    }
    switch (request.command) {
    case CControlRequest::ECommand::Status:
        Send(m_service.Status(), true);
        return;
    case CControlRequest::ECommand::Watch:
        m_bWatching = true;
        m_readNotifier.setEnabled(true);
        connect(&m_service, &CControlService::Event, this,
                [this](const QJsonObject &event) { Send(event, false); });
        Send({{QStringLiteral("version"), CControlRequest::kVersion},
              {QStringLiteral("event"), QStringLiteral("watching")}},
             false);
        return;
    case CControlRequest::ECommand::Connect:
    case CControlRequest::ECommand::Disconnect:
        // The answer comes when the servers have settled; a peer that went
        // meanwhile misses it, and the change goes on.
        m_service.Change(request, [pThis = QPointer(this)](const QJsonObject &reply) {
            if (pThis)
                pThis->Send(reply, true);
        });
        return;
    }
}

void CControlConnection::Send(const QJsonObject &reply, bool bLast)
{
    if (m_bFinished || m_bCloseWhenSent)
        return;
    m_out += ControlReply::Line(reply);
    m_bCloseWhenSent = bLast;
    // A watcher that does not read cannot make this process hold its events
    // without end.
    if (m_out.size() > kMaxBehindBytes && !bLast) {
        Finish();
        return;
    }
    Flush();
}

void CControlConnection::OnWritable()
{
    Flush();
}

void CControlConnection::Flush()
{
    while (!m_out.isEmpty()) {
        const ssize_t nSent =
            ::send(m_fd.Get(), m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
        if (nSent < 0 && errno == EINTR)
            continue;
        if (nSent < 0 && errno == EAGAIN) {
            m_writeNotifier.setEnabled(true);
            return;
        }
        if (nSent < 0) {
            Finish(); // the peer is gone
            return;
        }
        m_out.remove(0, nSent);
    }
    m_writeNotifier.setEnabled(false);
    if (m_bCloseWhenSent)
        Finish();
}

void CControlConnection::Finish()
{
    if (std::exchange(m_bFinished, true))
        return;
    m_requestTimer.stop();
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    if (m_bWatching)
        disconnect(&m_service, &CControlService::Event, this, nullptr);
    ::shutdown(m_fd.Get(), SHUT_RDWR);
    deleteLater();
}
