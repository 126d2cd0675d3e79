#pragma once

#include "control/ControlBus.h"
#include "control/ControlServer.h"
#include "control/ControlService.h"

#include <QObject>
#include <QString>
#include <QStringList>

class CTunDocument;

// The control interface of one running Velmora (the window or the headless
// run), for the user who runs it only: the control socket in the private
// run-time folder and, where there is a session bus, the same methods there.
// Made on the document's thread, after the document; it must not outlive it
// (make it a child of the document).
class CControlInterface : public QObject
{
    Q_OBJECT

public:
    explicit CControlInterface(CTunDocument &document, QObject *pParent = nullptr);

    // CControlClient::SocketPath().
    static QString SocketPath();

    // Listens on the socket (only in a folder that could be made private) and
    // offers the D-Bus object. Returns a line for the user for each that could
    // not be done; having no session bus is not one of them.
    QStringList Start();

    CControlService &Service() { return m_service; }
    CControlServer &Server() { return m_server; }

private:
    CControlService m_service;
    CControlServer m_server;
    CControlBus m_bus;
};
