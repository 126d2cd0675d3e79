#pragma once

#include "engine/ReconnectBackoff.h"

#include <cstdint>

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

    // For the events the host tells about (CSessionHost::ServerEvent): the
    // state of the last look, whether it dropped and has not been back since,
    // and how many of the login's questions to the user were already told.
    uint32_t nLastSeenState = 0;
    bool bDropped = false;
    int nQuestionsTold = 0;
};
