/*
 * Runs the real velmora program for the control tests and collects what it prints. The fixture
 * writes a sample tree and its scripts into a home of its own, starts a headless run over them and
 * lets a test begin once the four servers have shown their first state. A test then runs short
 * commands to their end, or keeps a long one open and reads its lines as they come. The commands
 * and the headless run must share one home, since the control socket lies under it.
 */
#include "ControlRunSupport.h"

#include "TunBytes.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Given afresh to each awaited line, so the four waits of SetUp add up to at most two minutes.
constexpr int kStartMs = 30000;
constexpr int kCommandMs = 60000;

} // namespace

// The wait after the kill lets the child end before QProcess is destroyed; Qt warns about a
// process that is destroyed while running.
CLineProcess::~CLineProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void CLineProcess::Start(const CHeadlessHome &home, const QStringList &aArgs)
{
    m_process.setProcessEnvironment(home.Environment());
    m_process.setWorkingDirectory(home.FilePath(QString()));
    m_process.start(QStringLiteral(VELMORA_BIN_DIR "/velmora"), aArgs);
    // A failed assertion returns from Start only; the caller carries on.
    ASSERT_TRUE(m_process.waitForStarted()) << m_process.errorString().toStdString();
}

// A read may stop in the middle of a line: "abc\nde" yields the line "abc" and keeps "de" until
// its newline comes. Decoding whole lines also keeps a UTF-8 character from being split between
// two reads.
void CLineProcess::ReadOutput()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype nEnd;
    while ((nEnd = m_partial.indexOf('\n')) >= 0) {
        m_aLines << QString::fromUtf8(m_partial.left(nEnd));
        m_partial.remove(0, nEnd + 1);
    }
}

// Searches all lines since the start, so one that came before the call counts, and so does one
// matched earlier. QStringList matches the pattern against the entire line; a fragment needs ".*"
// around it.
bool CLineProcess::WaitForMatch(const QRegularExpression &line, int nTimeoutMs)
{
    QDeadlineTimer deadline(nTimeoutMs);
    for (;;) {
        // Reading comes before the exit checks, so the last lines of a process that has ended are
        // still searched.
        ReadOutput();
        if (m_aLines.indexOf(line) >= 0)
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        // Waits in steps of at most 200 ms, or less when the deadline is nearer, then looks again.
        m_process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

bool CLineProcess::WaitForExit(int nTimeoutMs)
{
    const bool bEnded = m_process.waitForFinished(nTimeoutMs);
    // Output stays readable after the process has ended; this moves it into the lines. Text
    // without a final newline stays in m_partial. After a timeout the process is left running.
    ReadOutput();
    return bEnded;
}

void CLineProcess::Signal(int nSignal)
{
    // The process must still be running: processId() is 0 otherwise, and kill() takes 0 as the
    // caller's whole process group.
    ASSERT_EQ(::kill(pid_t(m_process.processId()), nSignal), 0);
}

QStringList CLineProcess::Lines()
{
    ReadOutput();
    return m_aLines;
}

// Spelled as Velmora prints a server, because SetUp builds the lines it waits for from these
// labels.
const QString ControlRunTest::kAlpha = QStringLiteral("ann@alpha:22");
const QString ControlRunTest::kBeta = QStringLiteral("ann@beta:22");
const QString ControlRunTest::kDelta = QStringLiteral("dx@delta:22");

void ControlRunTest::PrepareHome(CHeadlessHome &home, const QString &strSessionBus)
{
    // No bus of the machine is reached: neither the user's session bus nor the
    // system bus.
    home.SetVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), strSessionBus);
    // Set rather than left out: without the variable, D-Bus falls back to the machine's standard
    // system bus address.
    home.SetVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/nonexistent"));
}

QString ControlRunTest::WriteSample(const CHeadlessHome &home, uint16_t nGammaPort)
{
    using namespace TunBytes;
    // Alpha's client listens for every local forward of its configuration:
    // the web forward's chosen port and the one gamma is reached through.
    home.WriteScript(QStringLiteral("alpha"), "forward\n" + CHeadlessHome::LoginScript("alpha up"));
    home.WriteScript(QStringLiteral("gamma"), CHeadlessHome::LoginScript("gamma up"));
    home.WriteScript(QStringLiteral("beta"), CHeadlessHome::LoginScript("beta up"));
    home.WriteScript(QStringLiteral("delta"), CHeadlessHome::FailingScript("delta down"));
    // Made with the helper for local forwards, then turned into the remote one by its type.
    TunRecord remote = LocalTunnel(9000, QStringLiteral("db"), 5432, true);
    remote.nTunnelType = 1;
    return home.WriteFile(QStringLiteral("sample.tun"),
                          File(Internet({Server("ann", "alpha",
                                                {LocalTunnel(0, QStringLiteral("web"), 80, true),
                                                 remote, Chained("bob", "gamma", nGammaPort)}),
                                         Server("ann", "beta"), Server("dx", "delta")})));
}

void ControlRunTest::SetUp()
{
    PrepareHome(m_home, SessionBusAddress());
    // Chosen before the sample is written, because the port goes into the file and into gamma's
    // label.
    m_nGammaPort = FreeLoopbackPort();
    ASSERT_NE(m_nGammaPort, 0);
    const QString strFile = WriteSample(m_home, m_nGammaPort);
    m_velmora.Start(m_home,
                    {QStringLiteral("--headless"), QStringLiteral("--no-reconnect"), strFile});
    for (const QString &strLine :
         {kAlpha + QStringLiteral(": connected"), Gamma() + QStringLiteral(": connected"),
          kBeta + QStringLiteral(": connected"), kDelta + QStringLiteral(": failed")})
        ASSERT_TRUE(m_velmora.WaitForLine(strLine, kStartMs))
            << strLine.toStdString() << "\n"
            << m_velmora.Lines().join(u'\n').toStdString() << m_velmora.ErrorText().toStdString();
    // The scripted client tells the port it chose as "<port>:web:80".
    const QRegularExpression chosen(QStringLiteral("^\\[ann@alpha:22\\] (\\d+):web:80$"));
    // The line "[ann@alpha:22] 40123:web:80" gives 40123. It is not waited for by itself, so it
    // must be among the lines read by the time the four states have come.
    for (const QString &strLine : m_velmora.Lines()) {
        if (const QRegularExpressionMatch match = chosen.match(strLine); match.hasMatch())
            m_nWebPort = uint16_t(match.captured(1).toUInt());
    }
    ASSERT_NE(m_nWebPort, 0) << m_velmora.Lines().join(u'\n').toStdString();
}

// The label contains the port picked for this run, so it cannot be a constant like the other
// three.
QString ControlRunTest::Gamma() const
{
    return TunBytes::GammaLabel(m_nGammaPort);
}

CCommandRun ControlRunTest::Velmora(const CHeadlessHome &home, const QStringList &aArgs)
{
    QProcess process;
    process.setProcessEnvironment(home.Environment());
    process.setWorkingDirectory(home.FilePath(QString()));
    process.start(QStringLiteral(VELMORA_BIN_DIR "/velmora"), aArgs);
    CCommandRun run;
    run.bEnded = process.waitForFinished(kCommandMs);
    if (!run.bEnded) {
        process.kill();
        process.waitForFinished();
    }
    // An exit code means nothing after a crash or a kill; -1 marks that case and cannot be
    // mistaken for a real code, which is 0 to 255.
    run.nExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.strOut = QString::fromUtf8(process.readAllStandardOutput());
    run.strErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QJsonObject ControlRunTest::Status() const
{
    const CCommandRun run = Velmora({QStringLiteral("status"), QStringLiteral("--json")});
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. Output that
    // is not JSON gives an empty object.
    EXPECT_EQ(run.nExitCode, 0) << run.strErr.toStdString();
    return QJsonDocument::fromJson(run.strOut.toUtf8()).object();
}

// Keyed by label, so two servers with the same label would leave one entry, the later one.
QMap<QString, QString> ControlRunTest::States(const QJsonObject &status)
{
    QMap<QString, QString> states;
    for (const QJsonValue &server : status.value(QLatin1String("servers")).toArray())
        states.insert(server[QLatin1String("label")].toString(),
                      server[QLatin1String("state")].toString());
    return states;
}

QStringList ControlRunTest::StateLines()
{
    QStringList aLines;
    for (const QString &strLine : m_velmora.Lines()) {
        // Drops the lines tagged with a server in brackets and the program's own messages, which
        // leaves lines such as "ann@beta:22: connected".
        if (!strLine.startsWith(u'[') && !strLine.startsWith(QLatin1String("velmora:")))
            aLines << strLine;
    }
    return aLines;
}
