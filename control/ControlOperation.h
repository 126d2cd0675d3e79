#pragma once

#include "control/ControlRequest.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class CTunDocument;
struct _TUNDATA;

// One connect or disconnect of the control interface: starts what the model
// allows (as the Explorer's Connect and Disconnect would), then waits until
// every server it names has settled (no job runs on it or above it, and it is
// not busy; for all servers: the Internet node's own job has ended too), and
// hands the outcome to its callback once:
//   {"version":1,"command":"connect","reached":true,
//    "servers":[{"label":...,"state":...,"reached":bool,"reason":...,
//                "detail":...,"note":...}]}
// "reached": connect asks for connected; disconnect for no running client
// (disconnected, failed or idle). "note" says why nothing was started for a
// server (its parent is not connected, a connect-all runs, ...). A server that
// left the tree meanwhile shows the state "removed". On the document's thread.
class CControlOperation : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const QJsonObject &result)>;

    // aServers: the resolved names (ignored with bAll).
    CControlOperation(CTunDocument &document, CControlRequest::ECommand command, bool bAll,
                      const std::vector<_TUNDATA *> &aServers, Done fnDone,
                      QObject *pParent = nullptr);

    // Starts the jobs and looks whether all has settled already; fnDone may be
    // called before this returns. The object deletes itself after fnDone.
    void Start();

private:
    struct CTarget
    {
        _TUNDATA *pServer;
        uint64_t nId;
        QString strLabel;
        QString strNote;
    };

    bool Contains(const CTarget &target) const;
    bool IsSettled(const CTarget &target) const;
    bool Reached(uint32_t nState) const;
    QString StartOne(_TUNDATA *pServer);
    QString StartAll();
    void Look();
    QJsonObject Result() const;

    CTunDocument &m_document;
    const CControlRequest::ECommand m_command;
    const bool m_bAll;
    std::vector<CTarget> m_aTargets;
    Done m_fnDone;
    bool m_bDone = false;
};
