#pragma once

#include "HeadlessHome.h"
#include "HeadlessProcess.h"
#include "e2e/LoopbackSshd.h"

#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>

// One run of a control command (`velmora status`, ...) to its end.
struct CCommandRun
{
    bool bEnded = false;
    int nExitCode = -1;
    QString strOut;
    QString strErr;
};

// A control command that runs on (`velmora watch`), with its standard output
// read line by line as it comes. Ends only its own process, and only when it
// still runs: the test's other processes are left alone.
class CLineProcess
{
public:
    ~CLineProcess();
    void Start(const CHeadlessHome &home, const QStringList &aArgs);
    bool WaitForMatch(const QRegularExpression &line, int nTimeoutMs);
    bool WaitForExit(int nTimeoutMs);
    void Signal(int nSignal);
    int ExitCode() const { return m_process.exitCode(); }
    bool ExitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    QStringList Lines();
    QString ErrorText() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    void ReadOutput();

    QProcess m_process;
    QByteArray m_partial;
    QStringList m_aLines;
};

// The running Velmora of a control test: `velmora --headless --no-reconnect`
// over a sample tree, with the scripted client as "SSH":
//   ann@alpha:22            logs in; local forward to web:80 on a port the
//                           client chooses, remote forward 9000 to db:5432,
//     L<port>:bob@gamma:22  chained behind it, logs in
//   ann@beta:22             logs in
//   dx@delta:22             fails
// SetUp waits until each has its first state. Nothing of the run reaches the
// real user's run-time folder or buses.
class ControlRunTest : public testing::Test
{
public:
    static const QString kAlpha;
    static const QString kBeta;
    static const QString kDelta;

    // Keeps the run off the machine's buses: the session bus is strSessionBus.
    static void
    PrepareHome(CHeadlessHome &home,
                const QString &strSessionBus = QStringLiteral("unix:path=/nonexistent"));
    // `velmora ARGS` with the home's environment, to its end.
    static CCommandRun Velmora(const CHeadlessHome &home, const QStringList &aArgs);
    // Every server's label with its state, from a status.
    static QMap<QString, QString> States(const QJsonObject &status);
    // The sample tree, its chained server behind nGammaPort, and its scripts.
    static QString WriteSample(const CHeadlessHome &home, uint16_t nGammaPort);

protected:
    void SetUp() override;

    // The session bus of the fixture's run.
    virtual QString SessionBusAddress() const { return QStringLiteral("unix:path=/nonexistent"); }

    CCommandRun Velmora(const QStringList &aArgs) const { return Velmora(m_home, aArgs); }
    // `velmora status --json`, read; empty when it failed.
    QJsonObject Status() const;
    // The run's "<server>: <state>" lines so far.
    QStringList StateLines();
    QString Gamma() const;
    QString SocketPath() const { return m_home.FilePath(QStringLiteral("run/velmora/control")); }

    CHeadlessHome m_home;
    CHeadlessProcess m_velmora;
    uint16_t m_nGammaPort = 0;
    uint16_t m_nWebPort = 0; // the port alpha's client chose
};
