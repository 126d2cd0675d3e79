#pragma once

#include <QString>

#include <vector>

struct _TUNDATA;

// What the tray icon says of the whole tree: one look for every server's state
// together, and a tool tip with each server and its state.
struct CTraySummary
{
    enum class ELook
    {
        NoneConnected, // no server is connected, and none failed or waits
        SomeDown,      // one failed or waits, or only some are connected
        AllConnected,  // every server is connected
    };

    ELook look = ELook::NoneConnected;
    QString strToolTip;

    // The servers in tree order (CTunModel::ServersBelow of the Internet node).
    static CTraySummary Of(const std::vector<_TUNDATA *> &aServers);
    // The index in the state image strip that shows the look.
    static int StateImage(ELook look);

    bool operator==(const CTraySummary &) const = default;
};
