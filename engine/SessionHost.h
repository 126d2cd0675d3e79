#pragma once

#include "engine/SessionJobs.h"
#include "engine/SleepDetector.h"
#include "engine/StateChange.h"
#include "engine/WorkerPool.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

class CStdOut;
class CSshSession;
class CSystemEvents;
class CTunModel;

// Hosts the sessions of one tree, the same for the window and the headless run:
// it makes each server's session, runs the user's connects and disconnects and
// the keep-alive on its workers, and brings dropped servers back by itself.
//
// It is the one route for state: every change of a server's, a forward's or
// the Internet node's state, wherever it was made, reaches the host (the model
// tells it, see CStateSink) and leaves it as one StateChanged, with the reason,
// on the host's thread. Views subscribe and keep no copy of their own; nothing
// reads the model on a timer. What must still be sampled is sampled here: a
// connected client's end (its process descriptor, watched by the event loop)
// and the keep-alive every 10 s.
//
// Recovery: a server that was connected and is then found dead (its client
// ended, the keep-alive got no answer) waits and is connected again: the first
// try within 1 s, then after waits that double up to 60 s, for as long as it
// takes (see CReconnectBackoff). Its chained servers that were connected come
// back with it. A server the user disconnected, whose login was refused or
// whose password dialog the user cancelled, stays down. After a resume from
// sleep or a network change every connected server is probed at once with a
// short limit, and every waiting server is tried at once; the probe never
// waits behind a keep-alive that is under way: each connected server answers
// within kProbeLimitMs of it or counts as dead. The steps in which
// NetworkManager reports one network coming up are merged (see CSystemEvents),
// so they start one probe.
//
// Everything here runs on the thread that made the host; the jobs run on the
// workers, and what they change comes back here as queued news.
class CSessionHost : public QObject
{
    Q_OBJECT

public:
    static constexpr int kKeepAliveMs = 10000;
    // How many jobs of the host's own (the servers of a connect-all or a
    // disconnect-all, reconnects, keep-alives) run at once. Servers are handled
    // side by side, yet a server behind one sshd sees no more unauthenticated
    // connections at once than OpenSSH's default MaxStartups (10) lets in.
    static constexpr int kMaxParallelJobs = 8;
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

    // The model must outlive the host. The host hears the model's changes from
    // now on (it becomes the model's state sink) until Shutdown.
    explicit CSessionHost(CTunModel &model, QObject *pParent = nullptr);
    // Shutdown.
    ~CSessionHost() override;
    CSessionHost(const CSessionHost &) = delete;
    CSessionHost &operator=(const CSessionHost &) = delete;

    void SetJobs(const Jobs &jobs) { m_jobs = jobs; }
    // Whether dropped servers are connected again (on by default). Turned off,
    // a waiting server shows failed and nothing is tried any more.
    void SetReconnect(bool bReconnect);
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

    // Starts the keep-alive and listens for the system's resume and network events.
    void Start();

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
    // within kProbeLimitMs or counts as dead, every waiting server is tried now.
    // strWhy ends the console lines ("the network is connected").
    void ProbeNow(const QString &strWhy);

    // Every pending wait of every session fails at once (a login, a password,
    // an answer) and no client starts any more, so every job returns soon.
    void CancelSessions();
    // Stops the timers and the recovery, cancels the sessions and joins the
    // workers; the host hears the model no more. The entries and their sessions
    // stay; harmless twice.
    void Shutdown();

    // A job runs, or one waits for its turn.
    // Also while a job's end has not been handled here yet: what it changed
    // last may still be on its way to the views.
    bool IsAnyJobRunning() const
    {
        return !m_queue.empty() || m_nUnhandledEnds > 0 || m_pool.IsAnyJobRunning();
    }
    // The workers' threads: each stays for the next job once it has made one.
    size_t WorkerCount() const { return m_pool.WorkerCount(); }
    // The last change the host told of the entry; null when it told none yet.
    const CStateChange *LastChange(const _TUNDATA *pEntry) const;

    // What a server went through, for the user's desktop notifications.
    enum class EServerEvent
    {
        Dropped,    // it was connected and is found dead (not the user's disconnect)
        Back,       // connected again after it dropped
        LoginWaits, // its login shows the password dialog and waits for the user
        GaveUp,     // a reconnect's login was refused: it is not tried any more
    };

Q_SIGNALS:
    // Every change of an entry's state, once, in the order they happened.
    void StateChanged(const CStateChange &change);
    // The entry's text changed (a port its client chose was stored).
    void TextChanged(_TUNDATA *pEntry);
    // A job on the entry ended (what it held may have settled).
    void JobEnded(_TUNDATA *pEntry);
    // A job ended and no other runs: what was under it may be edited again.
    void JobsEnded();
    void ServerEvent(_TUNDATA *pServer, CSessionHost::EServerEvent event);

public:
    QTimer &KeepAliveTimer() { return m_keepAliveTimer; }

private:
    class CSink;

    std::vector<_TUNDATA *> Servers() const;
    void HearQuestions(_TUNDATA *pServer);
    void OnStateChanged(_TUNDATA *pEntry, uint64_t nId, uint32_t nOld, uint32_t nNew,
                        const QString &strWhy);
    void OnTextChanged(_TUNDATA *pEntry, uint64_t nId);
    void OnJobEnded(_TUNDATA *pEntry, uint64_t nId);
    void OnLoginWaits(_TUNDATA *pServer, uint64_t nId);
    CStateChange Describe(_TUNDATA *pEntry, uint32_t nOld, uint32_t nNew,
                          const QString &strWhy) const;
    void TellServerEvents(_TUNDATA *pServer, CSshSession *pSession, uint32_t nOld, uint32_t nNew);
    // Acts on the server's state; bArmRetryTimer false for a caller that looks
    // at several servers and arms the timer once after them.
    void Look(_TUNDATA *pServer, bool bArmRetryTimer = true);
    void WatchClientEnd(_TUNDATA *pServer, CSshSession *pSession);
    void OnFailed(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs);
    void OnWaiting(_TUNDATA *pServer, CSshSession *pSession, int64_t nNowMs);
    void OnRetryTimer();
    void ArmRetryTimer();
    void OnKeepAliveTimer();
    void Schedule(CSshSession *pSession, int64_t nNowMs);
    void ChooseWhoFollows(_TUNDATA *pServer);
    bool StartJob(PFNJOB pfnJob, _TUNDATA *pEntry, bool bSetBusy, bool bQueued = false);
    // A job for its turn among kMaxParallelJobs; a connect marks its server busy now.
    void Enqueue(PFNJOB pfnJob, _TUNDATA *pEntry, bool bSetBusy);
    void StartQueued();
    void ConnectEach(_TUNDATA *pInternet);
    void DisconnectEach(_TUNDATA *pInternet);
    std::function<void()> JobEndedHandler(_TUNDATA *pEntry, bool bQueued);
    void Notice(const QString &strLine);

    CTunModel &m_model;
    std::unique_ptr<CSink> m_pSink;
    Jobs m_jobs;
    CWorkerPool m_pool;
    QTimer m_keepAliveTimer;
    QTimer m_retryTimer; // single shot, at the earliest try a waiting server is due
    QElapsedTimer m_clock;
    CSleepDetector m_sleep{kKeepAliveMs};
    std::unique_ptr<CSystemEvents> m_pEvents;
    std::function<void(const QString &)> m_fnNotice;
    std::unordered_map<uint64_t, CStateChange> m_lastChange; // by entry id
    struct CQueuedJob
    {
        PFNJOB pfnJob;
        _TUNDATA *pEntry;
        uint64_t nId;
        bool bSetBusy;
    };
    std::deque<CQueuedJob> m_queue;
    int m_nQueuedRunning = 0;
    int m_nUnhandledEnds = 0; // jobs started whose end OnJobEnded has not seen
    // A connect-all or disconnect-all is under way: the Internet node is busy
    // until its last server's job has ended.
    bool m_bInternetBusy = false;
    std::mt19937 m_random{std::random_device{}()};
    bool m_bReconnect = true;
    bool m_bShutDown = false;
};
