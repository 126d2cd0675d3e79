#pragma once

#include "engine/ReconnectBackoff.h"
#include "platform/UniqueFd.h"

#include <QSocketNotifier>

#include <cstdint>
#include <memory>

// What the session host remembers of one server between two looks at it. Kept
// with the server's session, so that it goes with the server; used on the
// host's thread only.
struct CServerRecovery
{
    CReconnectBackoff backoff;
    // Connected again by itself when it drops: set once it was connected (or
    // when the run asks to keep every server connected from the start), cleared
    // by the user's disconnect and by a refused login.
    bool bArmed = false;
    // The user disconnected it, and has not connected it since: a connect that
    // was still running then does not arm it again.
    bool bStoppedByUser = false;
    // It was connected at some time (the console says "Connection lost").
    bool bSeenConnected = false;
    // A probe after a wake-up tests it now: should it fail, the network is
    // known to be there, so the first try starts at once.
    bool bProbed = false;
    // While it waits: when the next try starts (steady clock, ms), else -1.
    int64_t nRetryAtMs = -1;
    // Tries since it was last connected, for the console lines.
    int nTries = 0;

    // For the events the host tells about (CSessionHost::ServerEvent): whether
    // it dropped and has not been back since, and whether its session tells the
    // host when its login waits for the user.
    bool bDropped = false;
    bool bTellsQuestions = false;

    // While it is connected: its client's process descriptor (a copy of its
    // own), which the event loop watches, so that a client that ends is found
    // at once rather than at the next keep-alive.
    CUniqueFd fdClientEnd;
    std::unique_ptr<QSocketNotifier> pClientEnd;
};
