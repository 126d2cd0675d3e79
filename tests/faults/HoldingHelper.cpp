/*
 * Writes a shell script that works with the test through two marker files: the test makes and
 * removes one to hold or release the script, and the script makes the other to show that it has
 * arrived.
 */
#include "HoldingHelper.h"

#include "e2e/SshKeys.h"

#include <QFile>

namespace {

QByteArray Quoted(const QString &strText)
{
    return QByteArray::fromStdString(SshKeys::ShellQuote(strText.toStdString()));
}

} // namespace

CHoldingHelper::CHoldingHelper(const QString &strDir, const std::string &strAnswer)
    : m_strHold(strDir + "/hold"), m_strAsked(strDir + "/asked")
{
    const QString strPath = strDir + "/holding-helper";
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray hold = Quoted(m_strHold);
    file.write("#!/bin/sh\nif [ -e " + hold + " ]; then : > " + Quoted(m_strAsked) +
               "; fi\nwhile [ -e " + hold + " ]; do sleep 0.05; done\necho " +
               QByteArray::fromStdString(SshKeys::ShellQuote(strAnswer)) + "\n");
    file.close();
    // The path is set only once the script is written and executable; until then IsValid is false.
    if (file.error() == QFile::NoError &&
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        m_strPath = strPath;
}

void CHoldingHelper::Hold() const
{
    // A mark left by an earlier run would make WasAsked true too soon.
    QFile::remove(m_strAsked);
    QFile(m_strHold).open(QIODevice::WriteOnly);
}

void CHoldingHelper::Release() const
{
    QFile::remove(m_strHold);
}

bool CHoldingHelper::WasAsked() const
{
    return QFile::exists(m_strAsked);
}
