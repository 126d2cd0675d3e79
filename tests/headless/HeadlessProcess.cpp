/*
 * Runs the velmora program under QProcess and lets a test watch it. Standard output takes one
 * path: ReadOutput cuts it into whole lines, and the waits and queries look only at those. A limit
 * of open files counts only when set before Start, and Start comes before the waits and signals.
 */
#include "HeadlessProcess.h"

#include "HeadlessHome.h"
#include "engine/ProcessProbe.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

CHeadlessProcess::CHeadlessProcess()
{
    BecomeReaper();
}

void CHeadlessProcess::BecomeReaper()
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

CHeadlessProcess::~CHeadlessProcess()
{
    // The program ends first, through QProcess, so that QProcess collects its exit; Leftovers
    // would otherwise kill and reap it as just another child.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    Leftovers();
}

void CHeadlessProcess::LimitOpenFiles(uint64_t nSoft, uint64_t nHard)
{
    m_nSoftFiles = nSoft;
    m_nHardFiles = nHard;
}

void CHeadlessProcess::Start(const CHeadlessHome &home, const QStringList &aArgs)
{
    if (m_nSoftFiles != 0) {
        const rlimit limit{rlim_t(m_nSoftFiles), rlim_t(m_nHardFiles)};
        // Runs in the child between fork and exec: setrlimit only.
        m_process.setChildProcessModifier([limit] { ::setrlimit(RLIMIT_NOFILE, &limit); });
    }
    m_process.setProcessEnvironment(home.Environment());
    m_process.setWorkingDirectory(home.FilePath(QString()));
    m_process.start(QStringLiteral(VELMORA_BIN_DIR "/velmora"), aArgs);
    ASSERT_TRUE(m_process.waitForStarted(10000)) << m_process.errorString().toStdString();
}

bool CHeadlessProcess::Run(const CHeadlessHome &home, const QStringList &aArgs)
{
    // A failed ASSERT in Start returns only from Start; the wait then gives false, as no program
    // runs.
    Start(home, aArgs);
    return WaitForExit();
}

void CHeadlessProcess::ReadOutput()
{
    // Bytes after the last newline stay in m_partial: "a\nb" adds the line "a" and keeps "b" until
    // its newline comes. Decoding whole lines also keeps a UTF-8 character split between two reads
    // intact.
    m_partial += m_process.readAllStandardOutput();
    qsizetype nEnd;
    while ((nEnd = m_partial.indexOf('\n')) >= 0) {
        m_aLines << QString::fromUtf8(m_partial.left(nEnd));
        m_partial.remove(0, nEnd + 1);
    }
}

bool CHeadlessProcess::WaitUntil(const std::function<bool()> &isDone, int nTimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Reading comes before the check of the process state, so the last lines of a program that
        // has just ended still count.
        ReadOutput();
        if (isDone())
            return true;
        const qint64 nLeft = nTimeoutMs - clock.elapsed();
        if (nLeft <= 0 || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(int(std::min<qint64>(nLeft, 200)));
    }
}

bool CHeadlessProcess::WaitForLine(const QString &strLine, int nTimeoutMs, int nCount)
{
    return WaitUntil([&] { return m_aLines.count(strLine) >= nCount; }, nTimeoutMs);
}

bool CHeadlessProcess::WaitForMatch(const QRegularExpression &line, int nTimeoutMs)
{
    return WaitUntil([&] { return m_aLines.indexOf(line) >= 0; }, nTimeoutMs);
}

bool CHeadlessProcess::WaitForExit(int nTimeoutMs)
{
    const bool bEnded = m_process.waitForFinished(nTimeoutMs);
    ReadOutput();
    return bEnded;
}

void CHeadlessProcess::Signal(int nSignal)
{
    // Needs a running program: after its end processId() is 0, and kill() with 0 would signal the
    // test's own process group.
    ASSERT_EQ(::kill(pid_t(m_process.processId()), nSignal), 0);
}

QStringList CHeadlessProcess::Lines()
{
    ReadOutput();
    return m_aLines;
}

QString CHeadlessProcess::ErrorText()
{
    // Takes the text out of QProcess, so a later call returns only what came since.
    return QString::fromUtf8(m_process.readAllStandardError());
}

int CHeadlessProcess::CountLines(const QString &strLine)
{
    return int(Lines().count(strLine));
}

QString CHeadlessProcess::LastStateOf(const QString &strServer)
{
    const QString strPrefix = strServer + QStringLiteral(": ");
    const QStringList aLines = Lines();
    for (auto it = aLines.crbegin(); it != aLines.crend(); ++it) {
        if (it->startsWith(strPrefix))
            return it->mid(strPrefix.size());
    }
    return {};
}

std::vector<pid_t> CHeadlessProcess::Leftovers(const std::vector<pid_t> &aKeep)
{
    std::vector<pid_t> aPids = ProcessProbe::ChildPids();
    // Children in aKeep are neither killed nor returned.
    std::erase_if(aPids, [&](pid_t pid) {
        return std::find(aKeep.begin(), aKeep.end(), pid) != aKeep.end();
    });
    for (pid_t pid : aPids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return aPids;
}
