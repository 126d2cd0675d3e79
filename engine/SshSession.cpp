#include "engine/SshSession.h"

#include "engine/ClientEnvironment.h"
#include "engine/EngineLogging.h"
#include "platform/Lifeline.h"
#include "platform/OpenFileLimit.h"

#include <QByteArrayView>
#include <QSettings>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>

namespace {

// Passes the client's standard error to the console as it comes, without adding
// line ends; a character split between two reads is held back until complete.
CPipeRd::Callback MakeStderrRelay(std::shared_ptr<CSessionLog> pLog,
                                  std::shared_ptr<CLoginVerdict> pVerdict)
{
    auto pDecoder = std::make_shared<QStringDecoder>(QStringDecoder::System);
    return [pLog, pVerdict, pDecoder](const char *pData, size_t nLen) {
        try {
            const QString strText =
                pDecoder->decode(QByteArrayView(pData, static_cast<qsizetype>(nLen)));
            if (strText.isEmpty())
                return;
            pVerdict->Feed(strText);
            pLog->Write(strText);
        } catch (const std::exception &) {
            // Out of memory inside the console: this text is lost, the relay goes on.
        }
    };
}

// One argument as the user would type it; quoted when it holds blanks or quotes.
QString ShowArgument(const std::string &strArg)
{
    const QString str = QString::fromLocal8Bit(strArg);
    const bool bPlain = !str.isEmpty() && std::none_of(str.begin(), str.end(), [](QChar ch) {
        return ch.isSpace() || ch == u'"' || ch == u'\'' || ch == u'\\';
    });
    if (bPlain)
        return str;
    QString strQuoted = str;
    strQuoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    strQuoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + strQuoted + QLatin1Char('"');
}

// The command line as the user would type it.
QString ShowCommandLine(const std::vector<std::string> &argv)
{
    QStringList aShown;
    for (const std::string &strArg : argv)
        aShown << ShowArgument(strArg);
    return aShown.join(QLatin1Char(' '));
}

// Where the settings of the "SSH" and "MURMEL" values live.
QString SettingsFileName()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Karvo"),
                     QStringLiteral("Velmora"))
        .fileName();
}

} // namespace

CSshSession::CSshSession(const QString &strSshPath, const QString &strHelperPath, CStdOut *pConsole)
    : m_strSshPath(strSshPath), m_strHelperPath(strHelperPath),
      m_pLog(std::make_shared<CSessionLog>(pConsole)), m_sftp(m_pipeIn, m_pipeOut, *m_pLog)
{
    if (!m_cancel.Create())
        m_nCancelError = errno;
    // Without its wake-up a hurry still reaches every wait that starts later.
    m_hurry.Create();
}

// The console outlives the session only as far as this destructor: a stderr
// reader that did not end in time writes nothing once it returns, and no write
// on the way makes it wait for a full console.
CSshSession::~CSshSession()
{
    m_pLog->ReleaseWriters();
    Stop();
    m_pLog->SetConsole(nullptr);
}

QString CSshSession::PasswordPrompt(const QString &strUser, const QString &strHost)
{
    return strUser + QLatin1Char('@') + strHost + QStringLiteral("'s Password:");
}

QString CSshSession::HostAlias(const QString &strHost)
{
    return QStringLiteral("SSH_") + strHost;
}

bool CSshSession::Launch(const QString &strConfigPath, const QString &strHostAlias,
                         const QString &strPrompt, CStdOut *pConsole)
{
    m_pLog->SetConsole(pConsole);
    // One client per session: a second worker that reaches a server the first
    // left connected must not start another.
    if (m_bCancelled.load() || m_pi.IsRunning())
        return false;
    if (!m_cancel.IsValid()) { // made with the session; without it Cancel could not work
        ReportLimit(m_nCancelError);
        return false;
    }
    StopClient(); // what an earlier failed launch left behind; the report channel stays
    // A hurry was meant for the client before: this one's login waits as long
    // as it takes.
    m_hurry.Clear();

    if (!m_pipeIn.Create() || !m_pipeOut.Create() || !m_pipeErr.Create()) {
        ReportLimit(errno);
        return false;
    }
    m_pVerdict->Reset();
    if (!m_pipeErr.StartReader(MakeStderrRelay(m_pLog, m_pVerdict))) {
        StopClient();
        return false;
    }

    const std::vector<std::string> argv = {
        m_strSshPath.toLocal8Bit().toStdString(),
        "-F" + strConfigPath.toLocal8Bit().toStdString(),
        "-oProtocol=2",
        "-s",
        strHostAlias.toLocal8Bit().toStdString(),
        "sftp",
    };
    CEnvBlock env = BuildClientEnvironment(CEnvBlock::FromProcess(), m_strHelperPath, strPrompt);
    // The client learns of this program's death, however it comes, through the
    // lifeline: a client whose login waits for a password reads nothing else.
    const int fdLifeline = CLifeline::ReadFd();
    if (fdLifeline >= 0)
        env.Set(CLifeline::kVariable, std::to_string(CLifeline::kChildFd));
    const int nError = m_pi.Spawn(argv, env.Envp(), m_pipeIn.ChildFd(), m_pipeOut.ChildFd(),
                                  m_pipeErr.ChildFd(), fdLifeline);
    // Only the client holds these ends now, so its end shows as end-of-file.
    m_pipeIn.CloseChildEnd();
    m_pipeOut.CloseChildEnd();
    m_pipeErr.CloseChildEnd();
    if (nError != 0) {
        if (!ReportLimit(nError))
            ReportLaunchFailure(argv);
        return false;
    }
    // The command line carries no secret (the password goes from the helper to
    // the client directly); the environment is not traced at all.
    qCDebug(lcAdapter) << "started" << ShowCommandLine(argv) << "pid" << m_pi.Pid();
    m_pipeIn.SetAbort(m_pi.PidFd());
    m_pipeOut.SetAbort(m_pi.PidFd());
    m_pipeIn.SetCancel(m_cancel.Fd());
    m_pipeOut.SetCancel(m_cancel.Fd());
    m_pipeOut.SetHurry(&m_hurry);
    return true;
}

// A limit of the system, not a fault of the setup, stops the start: the console
// says which one, and the server waits like any failed connect.
bool CSshSession::ReportLimit(int nError)
{
    if (nError == EMFILE || nError == ENFILE) {
        Error("Cannot start the ssh client: %s",
              OpenFileErrorText(nError).toLocal8Bit().constData());
        return true;
    }
    if (nError == EAGAIN) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NPROC, &limit);
        Error("Cannot start the ssh client: the limit of %llu processes of this user is reached "
              "(ulimit -u)",
              static_cast<unsigned long long>(limit.rlim_cur));
        return true;
    }
    return false;
}

void CSshSession::ReportLaunchFailure(const std::vector<std::string> &argv)
{
    const QString strSettings = SettingsFileName();
    Error("FAIL to execute:%s\r\n"
          "VERIFY value SSH=<absolute path to velmora-ssh> in %s\r\n"
          "VERIFY value MURMEL=<absolute path to murmel> in %s",
          qUtf8Printable(ShowCommandLine(argv)), qUtf8Printable(strSettings),
          qUtf8Printable(strSettings));
}

bool CSshSession::OpenPortReport(const QString &strName)
{
    if (!m_reportPipe.Create(strName))
        return false;
    CPortReports *pReports = &m_aReports;
    return m_reportPipe.Start([pReports](int fdClient, int fdStop) {
        // Stored before the reply: the client passes the login on only after the
        // reply, and the connect reads the reports as soon as the login is proven.
        CPipeSrv::ReadReport(fdClient, fdStop, [pReports](const QString &strReport) {
            // "<port>:<host>:<hostport>" as the client sent it; quoted, since
            // the sender is not trusted.
            qCDebug(lcAdapter) << "port report" << strReport;
            pReports->Append(strReport);
        });
    });
}

void CSshSession::Stop(int nExitWaitMs)
{
    ClosePortReport();
    StopClient(nExitWaitMs);
}

void CSshSession::StopClient(int nExitWaitMs)
{
    m_pipeOut.Close();
    m_pipeIn.Close(); // the client sees end-of-file on its input
    m_pi.End(nExitWaitMs);
    // The reader last, so that what the client wrote while it ended is shown.
    if (!m_pipeErr.Close())
        qCWarning(lcEngine, "velmora: the stderr reader of an ssh client did not end within 10 s; "
                            "it is left to end by itself");
    Trace("Sftp closed");
}

bool CSshSession::HasEndedClient()
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    return lock.owns_lock() && m_pi.IsRunning() && m_pi.HasExited();
}

pid_t CSshSession::ClientPidNow()
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (lock.owns_lock())
        m_pidLastClient.store(m_pi.IsRunning() ? m_pi.Pid() : 0);
    return m_pidLastClient.load();
}

int CSshSession::DupClientPidFd()
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || !m_pi.IsRunning() || m_pi.PidFd() < 0)
        return -1;
    return ::fcntl(m_pi.PidFd(), F_DUPFD_CLOEXEC, 0);
}

void CSshSession::LoginProven()
{
    m_pVerdict->LoginProven();
}

void CSshSession::Cancel()
{
    m_bCancelled.store(true);
    m_cancel.Signal();
    // The job and the stderr reader may be waiting for room in a console whose
    // window thread is about to join them.
    m_pLog->ReleaseWriters();
}

void CSshSession::Print(const QString &strText)
{
    m_pLog->Write(strText);
}

void CSshSession::Error(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    m_pLog->VError(pszFormat, args);
    va_end(args);
}

void CSshSession::Trace(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    m_pLog->VTrace(pszFormat, args);
    va_end(args);
}

void CSshSession::Fatal(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const QString strLine = QString::vasprintf(pszFormat, args);
    va_end(args);
    m_pLog->Fatal("%s", qUtf8Printable(strLine));
}
