#pragma once

#include "engine/SessionJobs.h"
#include "engine/SleepDetector.h"
#include "engine/WorkerPool.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <random>
#include <vector>

class CStdOut;
class CSshSession;
class CSystemEvents;
class CTunModel;

// Hosts the sessions of one tree, the same for the window and the headless run:
// it makes each server's session, runs the user's connects and disconnects and
// the keep-alive on its workers, and brings dropped servers back by itself.
//
// Recovery: a server that was connected and is then found dead (its client
// ended, the keep-alive got no answer) waits and is connected again: the first
// try within 1 s, then after waits that double up to 60 s, for as long as it
// takes (see CReconnectBackoff). Its chained servers that were connected come
// back with it. A server the user disconnected, whose login was refused or
// whose password dialog the user cancelled, stays down. After
// a resume from sleep or a network change every connected server is probed at
// once with a short limit, and every waiting server is tried at once. The
// probe never waits behind a keep-alive that is under way: each connected
// server answers within kProbeLimitMs of it or counts as dead. The steps in
// which the network comes up (local, site, global) arrive as one event (see
// CSystemEvents), so they start one probe.
//
// Everything here runs on the thread that made the host, driven by its timers;
// the jobs run on the workers and report through the entries' state words.
class CSessionHost : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTickMs = 200;
    static constexpr int kKeepAliveMs = 10000;
    // How long the probe after a wake-up waits for each server's answer (the
    // keep-alive's own limit is CSshSession::kKeepAliveLimitMs).
    static constexpr int kProbeLimitMs = 3000;

    // The jobs that Connect, Disconnect and the keep-alive run (tests hold them).
    struct Jobs
    {
        PFNJOB pfnConnect = DoConnect;
        PFNJOB pfnDisconnect = DoDisconnect;
        PFNJOB pfnTest = DoTest;
    };

    // The model must outlive the host; its Internet node is the first child of
    // its root, whenever the host looks.
    explicit CSessionHost(CTunModel &model, QObject *pParent = nullptr);
    // Shutdown.
    ~CSessionHost() override;
    CSessionHost(const CSessionHost &) = delete;
    CSessionHost &operator=(const CSessionHost &) = delete;

    void SetJobs(const Jobs &jobs) { m_jobs = jobs; }
    // Whether dropped servers are connected again (on by default). Turned off,
    // a waiting server shows failed and nothing is tried any more.
    void SetReconnect(bool bReconnect) { m_bReconnect = bReconnect; }
    bool Reconnects() const { return m_bReconnect; }
    // Where a line goes that concerns no one server (for example that the
    // system's sleep and network events cannot be heard).
    void SetNoticeHandler(std::function<void(const QString &)> fnNotice)
    {
        m_fnNotice = std::move(fnNotice);
    }

    // Makes the session of a server or chained server with the configured client
    // paths; its lines go to pConsole (null: dropped).
    void CreateSession(_TUNDATA *pServer, CStdOut *pConsole);

    // Starts the keep-alive and the recovery, and listens for the system's
    // resume and network events.
    void Start();
    // Looks when timer fires instead of by a timer of its own (before Start):
    // a window that refreshes at the host's pace wakes once, not twice. The
    // timer must run every kTickMs and outlive the host's Shutdown.
    void LookWith(QTimer &timer);

    // Connects the entry (a server with its chained servers, or every server
    // under the Internet node). With bKeepTrying a server that cannot be
    // reached at once is tried again like a dropped one: for a run that starts
    // unattended, maybe before the network is up. False when no worker could
    // start; the entry is then as it was.
    bool Connect(_TUNDATA *pEntry, bool bKeepTrying = false);
    // Disconnects the entry and its chained servers, and none of them comes back
    // by itself. False when no worker could start.
    bool Disconnect(_TUNDATA *pEntry);
    // One keep-alive round over the connected servers (the 10 s timer's work).
    void KeepAlive();
    // What a resume or a network change starts: every connected server answers
    // within kProbeLimitMs or counts as dead, also one whose keep-alive waits
    // for its answer right now, and every waiting server is tried now.
    // strWhy ends the console lines ("the network is connected").
    void ProbeNow(const QString &strWhy);
    // One look at every server (the 200 ms timer's work).
    void Tick();

    // Every pending wait of every session fails at once (a login, a password,
    // an answer) and no client starts any more, so every job returns soon.
    void CancelSessions();
    // Stops the timers and the recovery, cancels the sessions and joins the
    // workers. The entries and their sessions stay; harmless twice.
    void Shutdown();

    bool IsAnyJobRunning() const { return m_pool.IsAnyJobRunning(); }

    // What a server went through, for the user's desktop notifications.
    enum class EServerEvent
    {
        Dropped,    // it was connected and is found dead (not the user's disconnect)
        Back,       // connected again after it dropped
        LoginWaits, // its login shows the password dialog and waits for the user
        GaveUp,     // a reconnect's login was refused: it is not tried any more
    };

Q_SIGNALS:
    // From a look (Tick), on the host's thread.
    void ServerEvent(_TUNDATA *pServer, CSessionHost::EServerEvent event);
    // At the start of each look, before the host changes any state: an observer
    // that shows states (the headless state lines) sees a failed server before
    // it becomes a waiting one.
    void AboutToLook();

public:
    QTimer &KeepAliveTimer() { return m_keepAliveTimer; }

private:
    _TUNDATA *Internet() const;
    std::vector<_TUNDATA *> Servers() const;
    void LookAt(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs, bool bMayHaveEnded);
    void TellEvents(_TUNDATA *pServer, CSshSession *pSession);
    static std::vector<bool> ClientsThatMayHaveEnded(const std::vector<_TUNDATA *> &aServers);
    void OnFailed(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs);
    void OnWaiting(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs);
    void Schedule(CSshSession *pSession, int64_t nNowMs);
    void ChooseWhoFollows(_TUNDATA *pServer);
    bool StartJob(PFNJOB pfnJob, _TUNDATA *pEntry, bool bSetBusy);
    void Notice(const QString &strLine);

    CTunModel &m_model;
    Jobs m_jobs;
    CWorkerPool m_pool;
    QTimer m_tickTimer;
    QTimer m_keepAliveTimer;
    QMetaObject::Connection m_lookConnection; // to the timer of LookWith
    QElapsedTimer m_clock;
    CSleepDetector m_sleep{kKeepAliveMs};
    std::unique_ptr<CSystemEvents> m_pEvents;
    std::function<void(const QString &)> m_fnNotice;
    std::mt19937 m_random{std::random_device{}()};
    bool m_bReconnect = true;
    bool m_bShutDown = false;
};
