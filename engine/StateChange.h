#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

struct _TUNDATA;

// Why a server, a chained server, a forward or the Internet node changed its
// state, as the session host tells it.
enum class EStateReason
{
    Busy,          // a job began on it (a connect, a disconnect)
    Connected,     // the login was proven
    ConnectFailed, // a connect did not get through (the server could not be reached)
    Dropped,       // it was connected and was found dead
    Refused,       // the server refused the login, or its host key was not accepted
    Cancelled,     // the user cancelled the password dialog
    StoppedByUser, // the user's disconnect
    Waiting,       // it waits for its next try (CStateChange::retryAt)
    NotRetried,    // it waited, but reconnects were turned off
    ForwardFailed, // a forward has no listener of its client (strDetail names the holder)
    ForwardWorks,  // a forward listens (again), or its server's client went
    Idle,          // a job on the Internet node ended
};

// One change of an entry's state, told once, on the session host's thread.
struct CStateChange
{
    _TUNDATA *pEntry = nullptr; // valid while the host's model holds it
    uint64_t nEntryId = 0;
    uint32_t nOld = 0;
    uint32_t nNew = 0;
    EStateReason reason = EStateReason::Idle;
    // The console line that told the user why, when there was one (a forward's
    // holder, a chained server's parent).
    QString strDetail;
    QDateTime at;      // when the host learnt of it
    QDateTime retryAt; // for Waiting: when the next try starts; else null
};

// The reason in a word or two, as status lines and the control interface show
// it ("connected", "dropped", "stopped by the user", ...).
QString ReasonName(EStateReason reason);
