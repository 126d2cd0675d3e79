#pragma once

#include "control/ControlRequest.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

class CControlService;

// The control interface on the session bus, under the desktop entry's name:
// service io.karvo.Velmora, object /io/karvo/Velmora, interface
// io.karvo.Velmora.Control. The bus itself keeps other users out.
//   Status() -> s                the status JSON, as `velmora status --json`
//   Connect(as names) -> s       the result JSON once the servers have settled
//   Disconnect(as names) -> s    (names as on the command line; ["--all"]: all)
//   signal StateChanged(s json)  every state change (a watch event)
// A name that fits no server or several, or a request out of limits, gets a
// D-Bus error (io.karvo.Velmora.Control.Error.UnknownName, .AmbiguousName,
// .BadRequest) whose message names the candidates; nothing is changed.
class CControlBus : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.karvo.Velmora.Control")

public:
    static const QString kService;
    static const QString kPath;
    static const QString kInterface;

    explicit CControlBus(CControlService &service, QObject *pParent = nullptr);
    ~CControlBus() override;
    CControlBus(const CControlBus &) = delete;
    CControlBus &operator=(const CControlBus &) = delete;

    // Registers the object and the name on the session bus. False with the
    // reason; an empty reason when there is no session bus at all (not an error).
    bool Register(QString *pstrError);

public Q_SLOTS:
    QString Status();
    QString Connect(const QStringList &aNames);
    QString Disconnect(const QStringList &aNames);

Q_SIGNALS:
    void StateChanged(const QString &strJson);

private:
    void Change(CControlRequest::ECommand command, const QStringList &aNames);

    CControlService &m_service;
    QDBusConnection m_bus{QString()};
    bool m_bRegistered = false;
};
