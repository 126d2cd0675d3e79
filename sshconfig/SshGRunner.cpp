/*
 * Finds the OpenSSH program and runs it with -G for one host name, handing back what it prints.
 * Resolve looks ssh up anew on each call, starts it and blocks until it ends or the time is up.
 * Each failure returns false with a reason, if the caller asked for one.
 */
#include "sshconfig/SshGRunner.h"

#include "sshclient/OpenSshLocator.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

namespace {

// ssh -G only reads files; a Match exec of the user's may run a command.
constexpr int kTimeoutMs = 20000;

} // namespace

QString CSshGRunner::FindSsh(QString *pstrError)
{
    // The adapter lies beside this program; it must never be taken for ssh.
    const std::string strSelf = SelfExecutable();
    // With no path of its own known, the adapter path stays empty rather than becoming
    // "/velmora-ssh".
    const std::string strAdapter =
        strSelf.empty()
            ? std::string()
            : QFileInfo(QString::fromStdString(strSelf)).path().toStdString() + "/velmora-ssh";
    std::string strError;
    const std::optional<std::string> strSsh =
        FindOpenSsh(std::getenv("VELMORA_OPENSSH"), std::getenv("PATH"), strAdapter, &strError);
    if (!strSsh) {
        if (pstrError)
            *pstrError = QString::fromStdString(strError);
        return {};
    }
    return QString::fromStdString(*strSsh);
}

bool CSshGRunner::Resolve(const QString &strName, const QStringList &options, QByteArray &output,
                          QString *pstrError) const
{
    QString strError;
    const QString strSsh = FindSsh(&strError);
    if (strSsh.isEmpty()) {
        if (pstrError)
            *pstrError = strError;
        return false;
    }
    QProcess ssh;
    // Neither ssh nor a command it runs can wait for input here.
    ssh.setStandardInputFile(QProcess::nullDevice());
    ssh.start(strSsh, QStringList{QStringLiteral("-G"), QStringLiteral("-F"), m_strConfig} +
                          options + QStringList{strName});
    if (!ssh.waitForStarted()) {
        if (pstrError)
            *pstrError = QStringLiteral("cannot start %1: %2").arg(strSsh, ssh.errorString());
        return false;
    }
    if (!ssh.waitForFinished(kTimeoutMs)) {
        ssh.kill();
        // Lets the killed process end before the QProcess is destroyed.
        ssh.waitForFinished();
        if (pstrError)
            *pstrError = QStringLiteral("%1 -G did not answer within %2 s")
                             .arg(strSsh)
                             .arg(kTimeoutMs / 1000);
        return false;
    }
    // Filled before the exit code is checked, so after a false it may hold partial text.
    output = ssh.readAllStandardOutput();
    if (ssh.exitStatus() != QProcess::NormalExit || ssh.exitCode() != 0) {
        if (pstrError)
            *pstrError = QString::fromLocal8Bit(ssh.readAllStandardError()).trimmed();
        // A silent failure still gets a message.
        if (pstrError && pstrError->isEmpty())
            *pstrError = QStringLiteral("ssh -G ended with code %1").arg(ssh.exitCode());
        return false;
    }
    return true;
}
