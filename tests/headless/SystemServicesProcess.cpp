/*
 * Runs a helper program on a private bus and talks to it in lines over its standard input and
 * output. Start brings up the bus first, since the program gets the bus address in its
 * environment, and then waits for "ready". After that, Send writes one line and takes the next
 * line of output as its answer.
 */
#include "SystemServicesProcess.h"

#include <QProcessEnvironment>

namespace {

constexpr int kWaitMs = 20000;

} // namespace

bool CSystemServicesProcess::Start(std::string *pstrWhy)
{
    if (!m_bus.Start(pstrWhy))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromStdString(Address()));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(QStringLiteral(VELMORA_TEST_SYSTEM_SERVICES), {});
    if (!m_program.waitForStarted(kWaitMs)) {
        *pstrWhy = "velmora-test-system-services: " + m_program.errorString().toStdString();
        return false;
    }
    m_pid = pid_t(m_program.processId());
    const std::string strLine = NextLine();
    if (strLine != "ready") {
        *pstrWhy = "velmora-test-system-services said \"" + strLine + "\" instead of \"ready\"";
        return false;
    }
    return true;
}

bool CSystemServicesProcess::Send(const std::string &strLine, std::string *pstrWhy)
{
    m_program.write(QByteArray::fromStdString(strLine + "\n"));
    const std::string strAnswer = NextLine();
    if (strAnswer == "sent")
        return true;
    *pstrWhy = strLine + ": " + (strAnswer.empty() ? "no answer" : strAnswer);
    return false;
}

std::string CSystemServicesProcess::NextLine()
{
    // Looks at the buffer first, so a line that arrived before the program ended is still
    // returned. Output may come in pieces, hence the loop; kWaitMs limits one wait, not the whole
    // line.
    while (!m_program.canReadLine()) {
        if (m_program.state() != QProcess::Running || !m_program.waitForReadyRead(kWaitMs))
            return {};
    }
    return m_program.readLine().trimmed().toStdString();
}

void CSystemServicesProcess::Stop()
{
    if (m_program.state() != QProcess::NotRunning) {
        // The end of its input is its stop.
        m_program.closeWriteChannel();
        if (!m_program.waitForFinished(kWaitMs)) {
            m_program.kill();
            m_program.waitForFinished(kWaitMs);
        }
    }
    // The bus goes last, so the program still has it while it ends.
    m_bus.Stop();
}
