/*
 * Puts one CControlService behind two entrances, the socket server and the bus object, so both act
 * on the same document through the same code. Start tries them in turn and gathers what went
 * wrong.
 */
#include "control/ControlInterface.h"

#include "control/ControlClient.h"
#include "platform/RuntimePaths.h"

#include <cerrno>
#include <cstring>

// The service is declared first, so it exists before the server and the bus are handed it, and it
// is destroyed after them.
CControlInterface::CControlInterface(CTunDocument &document, QObject *pParent)
    : QObject(pParent), m_service(document), m_server(m_service), m_bus(m_service)
{
}

QString CControlInterface::SocketPath()
{
    return CControlClient::SocketPath();
}

QStringList CControlInterface::Start()
{
    QStringList aProblems;
    QString strError;
    if (!RuntimePaths::EnsureRuntimeDir()) {
        aProblems << QStringLiteral("control socket: %1 cannot be made private (%2); "
                                    "`velmora status` cannot reach this Velmora")
                         .arg(RuntimePaths::RuntimeDir(),
                              QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!m_server.Listen(SocketPath(), &strError)) {
        aProblems << QStringLiteral("control socket: %1").arg(strError);
    }
    // Tried whatever became of the socket, so either entrance can serve alone.
    if (!m_bus.Register(&strError) && !strError.isEmpty())
        aProblems << QStringLiteral("control on the session bus: %1").arg(strError);
    return aProblems;
}
