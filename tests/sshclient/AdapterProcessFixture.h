#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// Runs the velmora-ssh program with files and stand-ins of the test's own: a
// temporary folder of its own (TMPDIR) and the environment each test shapes.
inline const QString kAdapter = QStringLiteral(VELMORA_BIN_DIR "/velmora-ssh");

class AdapterProcessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("tmp");
        env.insert("TMPDIR", dir.filePath("tmp"));
        env.remove("VELMORA_SSH_HELPER");
        env.remove("VELMORA_SSH_TRIES");
        // The account's own ssh configuration stays out of these runs.
        env.insert("VELMORA_SSH_USER_CONFIG", "none");
        env.insert("VELMORA_SSH_SYSTEM_CONFIG", "none");
    }

    QString Write(const QString &strName, const QByteArray &text, bool bExecutable = false)
    {
        const QString strPath = dir.filePath(strName);
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        if (bExecutable)
            QFile::setPermissions(strPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return strPath;
    }

    QByteArray Read(const QString &strName) const
    {
        QFile file(dir.filePath(strName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The stand-in for ssh: a shell script run through VELMORA_OPENSSH. Before
    // a connection the adapter asks ssh for its version (-V), answered as
    // strVersion, and for the account it logs in as (-G), which the real ssh
    // reads from the same configuration.
    void UseSsh(const QByteArray &script, const QByteArray &strVersion = "OpenSSH_9.2p1")
    {
        env.insert("VELMORA_OPENSSH",
                   Write("ssh",
                         "#!/bin/sh\ncase \"$1\" in\n  -V) echo '" + strVersion +
                             ", stand-in' >&2; exit 0 ;;\n  -G) exec ssh \"$@\" ;;\nesac\n" +
                             script,
                         true));
    }

    void Start(const QStringList &args)
    {
        adapter.setProcessEnvironment(env);
        adapter.start(kAdapter, args);
        ASSERT_TRUE(adapter.waitForStarted());
    }

    bool WaitForFile(const QString &strName, const QByteArray &part, int nTimeoutMs = 10000)
    {
        for (int n = 0; n < nTimeoutMs / 20; ++n) {
            if (Read(strName).contains(part))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QStringList LeftInTemp() const
    {
        return QDir(dir.filePath("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess adapter;
};

inline const QByteArray kConfig = "Host *\r\nProtocol 2\r\nnohostauthenticationforlocalhost yes\r\n"
                                  "TxLocalForwardPortOnPipeName /nonexistent/Velmora_1_2\r\n\r\n"
                                  "Host SSH_h1\r\nHostName h1\r\nPort 22\r\nUser u1\r\n"
                                  "LocalForward 0 intra:80\r\n";
