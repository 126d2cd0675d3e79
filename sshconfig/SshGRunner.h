#pragma once

#include <QString>
#include <QStringList>

// Runs OpenSSH's `ssh -G -F <config> [options] <name>`: the settings ssh
// resolves for one host (Include, Match, Host * defaults and tokens applied).
// ssh is found as the adapter finds it: $VELMORA_OPENSSH, else "ssh" on PATH,
// never the adapter. The arguments go as a list, never through a shell.
class CSshGRunner
{
public:
    explicit CSshGRunner(QString strConfig) : m_strConfig(std::move(strConfig)) {}

    // False with *pstrError (ssh's own words) when ssh cannot run or refuses.
    bool Resolve(const QString &strName, const QStringList &options, QByteArray &output,
                 QString *pstrError) const;

    // OpenSSH's ssh, or "" with *pstrError.
    static QString FindSsh(QString *pstrError);

private:
    QString m_strConfig;
};
