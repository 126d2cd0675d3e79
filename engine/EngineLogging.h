#pragma once

#include <QLoggingCategory>

// The engine's diagnostics. Both are silent below warnings until the user turns
// them on, without a rebuild: QT_LOGGING_RULES="velmora.*.debug=true".
//
// velmora.engine: a session's life (its SFTP exchanges, its end).
// velmora.adapter: the ssh client (velmora-ssh) as the engine sees it: the
// command line it was started with and its process id, the port reports it
// sends. Neither ever carries the client's environment or a console line: a
// password or a passphrase never passes through the engine, and nothing that
// could hold one is traced.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcAdapter)
