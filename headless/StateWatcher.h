#pragma once

#include "model/TunData.h"

#include <QString>

#include <vector>

class CLineWriter;

// Shows the servers' states as the Explorer's refresh would, in text: it reads
// the state words on the main thread and writes "<server text>: <state>" for
// every server whose state changed since the last look.
class CStateWatcher
{
public:
    explicit CStateWatcher(CLineWriter &out) : m_out(out) {}

    // Watches the server from its present state on; no line for that state.
    void Watch(_TUNDATA *pServer);
    void Poll();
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
