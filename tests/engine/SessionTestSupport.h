#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Scripts for the stand-in ssh client, written into a folder of their own. The
// client reads its script from the file given as the configuration (-F).
class CScriptDir
{
public:
    static QString ClientPath() { return QStringLiteral(VELMORA_SCRIPTED_CLIENT); }

    QString Path() const { return m_dir.path(); }

    QString Write(const QString &strName, const QByteArray &text) const
    {
        const QString strPath = m_dir.filePath(strName);
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return strPath;
    }

    // A shell wrapper that takes the client's arguments and runs OpenSSH's
    // sftp-server in strWorkDir instead.
    QString SftpServerWrapper(const QString &strWorkDir) const
    {
        const QString strPath = Write(QStringLiteral("sftp-wrapper.sh"),
                                      "#!/bin/sh\ncd '" + strWorkDir.toLocal8Bit() +
                                          "' || exit 1\nexec /usr/lib/openssh/sftp-server\n");
        QFile::setPermissions(strPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return strPath;
    }

private:
    QTemporaryDir m_dir;
};
