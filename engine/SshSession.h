#pragma once

#include "engine/LoginVerdict.h"
#include "engine/PortReports.h"
#include "engine/ServerRecovery.h"
#include "engine/SessionLog.h"
#include "engine/SftpChannel.h"
#include "model/SessionInterfaces.h"
#include "platform/ChildProcess.h"
#include "platform/EventFd.h"
#include "platform/PipeRd.h"
#include "platform/PipeSrv.h"
#include "platform/PipeWr.h"
#include "platform/WaitHurry.h"

#include <QString>

#include <atomic>
#include <cstdarg>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CStdOut;

// The ssh client of one server entry: started with the "sftp" subsystem and its
// standard streams on pipes; its standard error is shown on the console by a
// reader thread; SFTP over the other two proves the login and that the link is
// alive. The session is also the session lock (lock/unlock), which the jobs hold
// around Launch, the SFTP exchanges and Stop.
class CSshSession : public CSessionBase
{
public:
    CSshSession(const QString &strSshPath, const QString &strHelperPath,
                CStdOut *pConsole = nullptr);
    ~CSshSession() override;
    CSshSession(const CSshSession &) = delete;
    CSshSession &operator=(const CSshSession &) = delete;

    // The session lock (usable with std::lock_guard / std::unique_lock).
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    bool try_lock() { return m_lock.try_lock(); }

    // "<user>@<host>'s Password:", the prompt the password helper shows.
    static QString PasswordPrompt(const QString &strUser, const QString &strHost);
    // "SSH_<host>", the host section the client uses.
    static QString HostAlias(const QString &strHost);

    // Starts the client as <ssh> -F<config> -oProtocol=2 -s <alias> sftp, with an
    // environment of its own that carries strPrompt. pConsole becomes the console
    // of every later line (null: none). Returns false when a pipe cannot be made
    // (no message), when the client cannot be started (a console line), while a
    // client is still held, or after Cancel. A false result may leave pipes behind
    // for Stop, as after any launch.
    bool Launch(const QString &strConfigPath, const QString &strHostAlias, const QString &strPrompt,
                CStdOut *pConsole);
    // Closes the client's input and pipes, gives it nExitWaitMs (500 ms) to leave, then ends it
    // (SIGTERM, SIGKILL), reaps it and stops the stderr reader. Bounded; harmless
    // when nothing runs. Called under the session lock.
    // A client found dead (its link gave no answer) cannot leave by itself: 0
    // ends it at once.
    void Stop(int nExitWaitMs = CChildProcess::kExitWaitMs);
    // From any thread, without the lock (teardown): a pending SFTP exchange fails
    // at once with a fatal error, every later Launch is refused, and no console
    // write of this session waits for room any more.
    void Cancel();
    void Abandon() override { Cancel(); }

    bool HasChild() const { return m_pi.IsRunning(); }
    // A client that is held and has not ended yet.
    bool HasLiveChild() const { return m_pi.IsRunning() && !m_pi.HasExited(); }
    pid_t ClientPid() const { return m_pi.Pid(); }
    // The held client's process id from another thread than the jobs': the
    // last one the session knew when a job holds the session lock just now.
    pid_t ClientPidNow();
    // From the host's thread, without waiting: true when a client is held and has
    // ended. False while a job holds the session lock (that job finds out itself).
    bool HasEndedClient();
    // A copy of the held client's process descriptor (readable once it ended),
    // owned by the caller; -1 when none is held or a job holds the session lock.
    int DupClientPidFd();

    // Whether the last launch's client said that the login was refused (see
    // CLoginVerdict): such a server is not connected again by itself.
    bool IsLoginRefused() const { return m_pVerdict->IsRefused(); }
    // Whether the user cancelled a question of the last launch's login.
    bool IsLoginCancelled() const { return m_pVerdict->IsCancelled(); }
    // Whether the connect of its parent connects this chained server too. The
    // user's connect of the parent always does; a reconnect only brings back
    // what was connected before the drop and was neither stopped by the user
    // nor refused (see CSessionHost). Set on the host's thread before the job.
    bool FollowsParent() const { return m_bFollowsParent.load(); }
    void SetFollowsParent(bool bFollows) { m_bFollowsParent.store(bFollows); }
    // The handshake went through: later output is no verdict on the login.
    void LoginProven();
    // Whether the last launch's client got through its login (it may have
    // dropped since).
    bool WasLoginProven() const { return m_pVerdict->WasProven(); }
    // How often a login of this session waited for the user's answer in the
    // password dialog, over every launch.
    int LoginQuestions() const { return m_pVerdict->Questions(); }
    // Called on the stderr reader's thread whenever a login of this session
    // starts to wait for the user's answer. From any thread.
    void SetLoginWaitsHandler(std::function<void()> fnWaits)
    {
        m_pVerdict->SetQuestionHandler(std::move(fnWaits));
    }
    // How long the keep-alive waits for the server's answer before the server
    // counts as dead. The probe after a resume or a network change shortens it
    // for the next keep-alive only: Take hands it out and puts the usual back.
    // Take starts a keep-alive's exchange and drops a hurry left from before:
    // a probe since the last Take has also set the limit that Take hands out
    // (the probe sets the limit before it hurries, so no probe falls between).
    static constexpr int kKeepAliveLimitMs = 10000;
    void SetNextKeepAliveLimitMs(int nMs) { m_nKeepAliveLimitMs.store(nMs); }
    int TakeKeepAliveLimitMs()
    {
        m_hurry.Clear();
        return m_nKeepAliveLimitMs.exchange(kKeepAliveLimitMs);
    }
    // From the host's thread, without the lock: the answer that the session
    // waits for now, or the one it waits for next, must come within nLimitMs
    // from now, or the link counts as dead. A keep-alive already waiting with
    // its long limit is cut short, so that a probe never waits behind it.
    // Holds until the next keep-alive's exchange or launch begins.
    void HurryAnswer(int nLimitMs) { m_hurry.Hurry(nLimitMs); }
    // The session host's record of this server; its thread only.
    CServerRecovery &Recovery() { return m_recovery; }
    const CServerRecovery &Recovery() const { return m_recovery; }
    // The forward ports the last full look judged (working or failed), each
    // with the socket inodes of the listeners it saw there (sorted): while they
    // are the same, so is the verdict. Under the session lock.
    std::map<uint16_t, std::vector<uint64_t>> &OwnedListeners() { return m_ownedListeners; }

    // The port-report channel of a connect whose forwards let the client choose
    // their ports. Open fails quietly (no reports then); Close is harmless twice.
    bool OpenPortReport(const QString &strName);
    void ClosePortReport() { m_reportPipe.Stop(); }
    CPortReports &Reports() { return m_aReports; }

    bool SftpInit() { return m_sftp.SftpInit(); }
    QString SftpRealPath(const QString &strPath, int nLimitMs = -1)
    {
        return m_sftp.SftpRealPath(strPath, nLimitMs);
    }
    uint32_t SftpVersion() const { return m_sftp.SftpVersion(); }
    uint32_t NextMsgId() const { return m_sftp.NextMsgId(); }

    // The console is used by the stderr reader without the session lock; every
    // write goes through the session's log, so once SetConsole (or the
    // destructor) has returned, no write is inside the console it replaced.
    void SetConsole(CStdOut *p) override { m_pLog->SetConsole(p); }
    CStdOut *Console() const { return m_pLog->Console(); }
    // Writes the text as it is to the console, when there is one.
    void Print(const QString &strText);

    void Error(const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void Fatal(const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void Trace(const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));

private:
    void StopClient(int nExitWaitMs = CChildProcess::kExitWaitMs);
    void ReportLaunchFailure(const std::vector<std::string> &argv);
    bool ReportLimit(int nError);

    std::mutex m_lock;
    const QString m_strSshPath;
    const QString m_strHelperPath;
    // Shared with the stderr relay, which may outlive a Stop that gave up waiting.
    std::shared_ptr<CSessionLog> m_pLog;
    std::shared_ptr<CLoginVerdict> m_pVerdict = std::make_shared<CLoginVerdict>();
    std::atomic<int> m_nKeepAliveLimitMs{kKeepAliveLimitMs};
    std::atomic<bool> m_bFollowsParent{true};
    std::atomic<pid_t> m_pidLastClient{0};
    CServerRecovery m_recovery;
    std::map<uint16_t, std::vector<uint64_t>> m_ownedListeners;
    CPipeRd m_pipeOut;
    CPipeWr m_pipeIn;
    CPipeRd m_pipeErr;
    CChildProcess m_pi;
    CEventFd m_cancel;
    int m_nCancelError = 0; // why m_cancel could not be made (a limit of open files)
    CWaitHurry m_hurry;
    std::atomic<bool> m_bCancelled{false};
    CSftpChannel m_sftp;
    CPipeSrv m_reportPipe;
    CPortReports m_aReports;
};
