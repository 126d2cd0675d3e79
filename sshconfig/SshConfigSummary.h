#pragma once

#include <QStringList>

// What an import did, for the user: one line per server, chained server and
// tunnel added, and one line per setting left out, with the reason.
struct CSshConfigSummary
{
    QStringList imported;
    QStringList skipped;

    // Both lists as the lines a user reads, the skipped ones marked as such.
    QStringList Lines() const;
};
