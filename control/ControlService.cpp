/*
 * Answers requests against one document and passes on its state changes. Change turns names into
 * entries and leaves the work and the waiting to a CControlOperation, which gives the reply.
 * Events take a separate path from the host's signal through OnStateChanged, so listeners also
 * hear of changes that an operation started here brings about.
 */
#include "control/ControlService.h"

#include "control/ControlEvent.h"
#include "control/ControlOperation.h"
#include "control/ControlReply.h"
#include "control/NameResolver.h"
#include "control/StatusBuilder.h"
#include "engine/TunDocument.h"

CControlService::CControlService(CTunDocument &document, QObject *pParent)
    : QObject(pParent), m_document(document)
{
    connect(&document.Host(), &CSessionHost::StateChanged, this, &CControlService::OnStateChanged);
}

QJsonObject CControlService::Status()
{
    return StatusBuilder::Build(m_document);
}

void CControlService::Change(const CControlRequest &request, Reply fnReply)
{
    if (!request.IsChange()) {
        fnReply(ControlReply::Error(ControlReply::EError::BadRequest,
                                    QStringLiteral("not a connect or disconnect")));
        return;
    }
    std::vector<_TUNDATA *> aServers;
    // For all servers the list stays empty, and the operation gathers its targets itself.
    if (!request.bAll) {
        const CNameResolution resolution =
            CNameResolution::Resolve(m_document.Internet(), request.aNames);
        // Names are resolved together before any job starts, so a single bad one refuses the whole
        // request.
        if (!resolution.IsResolved()) {
            fnReply(ControlReply::Error(resolution.result == CNameResolution::EResult::Unknown
                                            ? ControlReply::EError::UnknownName
                                            : ControlReply::EError::AmbiguousName,
                                        resolution.Message(), resolution.aCandidates));
            return;
        }
        aServers = resolution.aServers;
    }
    // The operation deletes itself after its reply; the parent matters only if the service goes
    // first, and then no reply is given. fnReply is moved from here and must not be used
    // afterwards.
    auto *pOperation = new CControlOperation(m_document, request.command, request.bAll, aServers,
                                             std::move(fnReply), this);
    pOperation->Start();
}

void CControlService::OnStateChanged(const CStateChange &change)
{
    if (const std::optional<QJsonObject> event = ControlEvent::FromChange(change))
        Q_EMIT Event(*event);
}
