#pragma once

#include "platform/EventFd.h"
#include "platform/UniqueFd.h"

#include <QString>

#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// The server end of a port-report channel: an AF_UNIX SOCK_SEQPACKET socket in a
// private folder (RuntimePaths::ReportDir()). A listener thread accepts one client
// after another and hands each to the callback; peers of another user are refused
// unseen.
// Create, Start and Stop may be called from several threads at once and any
// number of times: a connect and a disconnect of one server may both close it.
class CPipeSrv
{
public:
    // Called on the listener thread for every accepted client. fdStop becomes
    // readable when the channel stops; a callback must watch it in every wait.
    using Callback = std::function<void(int fdClient, int fdStop)>;

    CPipeSrv() = default;
    ~CPipeSrv();
    CPipeSrv(const CPipeSrv &) = delete;
    CPipeSrv &operator=(const CPipeSrv &) = delete;

    // Makes the socket RuntimePaths::ReportSocketPath(strName); false (errno set)
    // when it cannot, or when no private folder could be had.
    bool Create(const QString &strName);
    // Starts the listener thread; on failure the channel is closed again.
    bool Start(Callback pfnCallback);
    // Ends the listener and a pending read, closes the socket and removes its file.
    // Harmless when the channel is closed.
    void Stop();

    bool IsOpen() const;
    QString Path() const;

    // The report reader: reads one message of at most 2047 bytes (a longer or
    // unreadable one counts as 0 bytes), replies with the 4-byte little-endian
    // count and returns the text, empty when nothing could be read. pfnStore,
    // when given, gets the text before the reply goes out: a client may go on
    // (and the connect read the reports) as soon as it has the reply.
    static QString ReadReport(int fdClient, int fdStop,
                              const std::function<void(const QString &)> &pfnStore = {});

private:
    void Listen(std::stop_token stop);
    void EndListener();
    void StopLocked();

    // Held for the whole of Create, Start and Stop, joins included; the listener
    // never takes it, and every wait of the listener watches the stop descriptor.
    mutable std::mutex m_lock;

    CUniqueFd m_hPipe;
    // Fired by a stop request of the listener thread, and watched by every wait
    // on that thread, the callback's included.
    CEventFd m_hStop;
    QString m_strPath;
    std::jthread m_thread;
    Callback m_pfnCallback;
};
