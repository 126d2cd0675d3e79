/*
 * Turns a state-change reason into fixed, untranslated English text through one switch that keeps
 * no state, so calls need no order or lock.
 */
#include "engine/StateChange.h"

QString ReasonName(EStateReason reason)
{
    // With no default label, a compiler that warns about unhandled enumerators can point out a new
    // reason still lacking its text.
    switch (reason) {
    case EStateReason::Busy:
        return QStringLiteral("busy");
    case EStateReason::Connected:
        return QStringLiteral("connected");
    case EStateReason::ConnectFailed:
        return QStringLiteral("connect failed");
    case EStateReason::Dropped:
        return QStringLiteral("dropped");
    case EStateReason::Refused:
        return QStringLiteral("refused");
    case EStateReason::Cancelled:
        return QStringLiteral("cancelled");
    case EStateReason::StoppedByUser:
        return QStringLiteral("stopped by the user");
    case EStateReason::Waiting:
        return QStringLiteral("waiting");
    case EStateReason::NotRetried:
        return QStringLiteral("not retried");
    case EStateReason::ForwardFailed:
        return QStringLiteral("forward failed");
    case EStateReason::ForwardWorks:
        return QStringLiteral("forward listens");
    case EStateReason::Idle:
        return QStringLiteral("idle");
    }
    // Reached only by a value outside the enumerators, such as 12 cast to the type (Idle is 11);
    // the caller then gets a null QString.
    return {};
}
