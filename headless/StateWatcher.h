#pragma once

#include "engine/StateChange.h"
#include "model/TunData.h"

#include <QString>

#include <vector>

class CLineWriter;

// Shows the servers' states in text, as the session host tells each change:
// "<server text>: <state>" for every change of a watched server.
class CStateWatcher
{
public:
    explicit CStateWatcher(CLineWriter &out) : m_out(out) {}

    // Watches the server from its present state on; no line for that state.
    void Watch(_TUNDATA *pServer);
    // One change the host told; a line when it is a watched server's.
    void Tell(const CStateChange &change);
    // One line per watched server, whether it changed or not.
    void PrintAll();
    // Whether every server was connected in the lines last written, so that the
    // verdict matches what the user read even if a state changed since.
    bool AllConnected() const;

private:
    struct Watched
    {
        _TUNDATA *pServer;
        uint32_t nShown;
    };

    void Print(const _TUNDATA *pServer, uint32_t nState);

    CLineWriter &m_out;
    std::vector<Watched> m_aWatched;
};
