#pragma once

#include "control/ControlRequest.h"

#include <QJsonObject>
#include <QObject>

#include <functional>

class CTunDocument;
struct CStateChange;

// What the control interface does with a document, whoever asks (the socket,
// the session bus): the status, a connect or disconnect that answers once it
// has settled, and every state change as an event. On the document's thread.
class CControlService : public QObject
{
    Q_OBJECT

public:
    using Reply = std::function<void(const QJsonObject &reply)>;

    explicit CControlService(CTunDocument &document, QObject *pParent = nullptr);

    QJsonObject Status();
    // Runs a connect or disconnect: fnReply gets the result once every named
    // server has settled, or at once an error (an unknown or ambiguous name)
    // when nothing was changed. fnReply may be called before this returns.
    void Change(const CControlRequest &request, Reply fnReply);

Q_SIGNALS:
    // A state change of a server, a chained server or a forward (ControlEvent).
    void Event(const QJsonObject &event);

private:
    void OnStateChanged(const CStateChange &change);

    CTunDocument &m_document;
};
