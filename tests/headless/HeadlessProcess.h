#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

class CHeadlessHome;

// One run of the built `velmora` program, with its standard output read line by
// line as it comes. The test process is the reaper of orphans, so that a client
// the program left behind shows up as a child of the test.
class CHeadlessProcess
{
public:
    static constexpr int kExitWaitMs = 30000;

    CHeadlessProcess();
    // Kills what is still running (the program, leftovers) so that a failed test
    // does not disturb the next one.
    ~CHeadlessProcess();

    // The program starts with this limit of open files (soft, hard).
    void LimitOpenFiles(uint64_t nSoft, uint64_t nHard);
    void Start(const CHeadlessHome &home, const QStringList &aArgs);
    // Runs to the end; false when it did not end within kExitWaitMs.
    bool Run(const CHeadlessHome &home, const QStringList &aArgs);

    // Waits until a line of standard output equals strLine (counting from the
    // first line, or the nCount-th such line).
    bool WaitForLine(const QString &strLine, int nTimeoutMs, int nCount = 1);
    // Waits until some line of standard output matches.
    bool WaitForMatch(const QRegularExpression &line, int nTimeoutMs);
    bool WaitForExit(int nTimeoutMs = kExitWaitMs);
    void Signal(int nSignal);

    QStringList Lines();
    QString ErrorText();
    int ExitCode() const { return m_process.exitCode(); }
    pid_t Pid() const { return pid_t(m_process.processId()); }
    bool ExitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int CountLines(const QString &strLine);
    // The last "<server>: <state>" line of the server, or "" when none.
    QString LastStateOf(const QString &strServer);

    // Makes the test the reaper of orphans below it (the constructor does this).
    static void BecomeReaper();
    // Processes that are children of the test now (none but a running program
    // should be); the leftovers are ended and reaped.
    // aKeep: children the test started itself (a server).
    static std::vector<pid_t> Leftovers(const std::vector<pid_t> &aKeep = {});

private:
    void ReadOutput();
    bool WaitUntil(const std::function<bool()> &isDone, int nTimeoutMs);

    QProcess m_process;
    uint64_t m_nSoftFiles = 0; // 0: inherited
    uint64_t m_nHardFiles = 0;
    QByteArray m_partial;
    QStringList m_aLines;
};
