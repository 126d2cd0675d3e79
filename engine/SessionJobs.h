#pragma once

#include "engine/WorkerThread.h"

struct _TUNDATA;

// The session jobs. Each works on one entry and, for the Internet node, on every
// server under it; chained servers follow their parent. They run on worker
// threads and report only through the entries' state words and the consoles.

// Connects the entry: writes its client configuration, starts the client, proves
// the login with the SFTP handshake, stores client-chosen ports, then connects
// its chained servers.
int DoConnect(CMyWorkerThread *pWorker, _TUNDATA *pEntry);
// Disconnects the entry's chained servers, then the entry.
int DoDisconnect(CMyWorkerThread *pWorker, _TUNDATA *pEntry);
// The keep-alive: one SFTP request per connected server.
int DoTest(CMyWorkerThread *pWorker, _TUNDATA *pEntry);

// For teardown, on the GUI thread: every session in the subtree fails whatever it
// waits for (a login, a password, an SFTP reply), so that every job returns soon.
void AbandonSessions(_TUNDATA *pEntry);
