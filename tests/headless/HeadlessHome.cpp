#include "HeadlessHome.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

CHeadlessHome::CHeadlessHome()
{
    for (const char *pszDir : {"config", "scripts", "tmp", "run"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(pszDir));
    UseClient(QStringLiteral(VELMORA_SCRIPTED_CLIENT), QStringLiteral("/bin/false"));
}

void CHeadlessHome::UseClient(const QString &strSshPath, const QString &strHelperPath) const
{
    // The format the program reads through QSettings("Karvo", "Velmora") under
    // XDG_CONFIG_HOME.
    QSettings settings(m_dir.filePath(QStringLiteral("config/Karvo/Velmora.conf")),
                       QSettings::IniFormat);
    settings.setValue(QStringLiteral("SSH"), strSshPath);
    settings.setValue(QStringLiteral("MURMEL"), strHelperPath);
    settings.sync();
    EXPECT_EQ(settings.status(), QSettings::NoError);
}

void CHeadlessHome::SetVariable(const QString &strName, const QString &strValue)
{
    m_extra.insert(strName, strValue);
}

QString CHeadlessHome::WriteFile(const QString &strName, const QByteArray &bytes) const
{
    const QString strPath = m_dir.filePath(strName);
    QFile file(strPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return strPath;
}

void CHeadlessHome::WriteScript(const QString &strHost, const QByteArray &script) const
{
    // Written aside and renamed, so that a client starting meanwhile reads
    // either the old script or the new one whole.
    const QString strPath = m_dir.filePath(QStringLiteral("scripts/SSH_") + strHost);
    const QString strTemp = strPath + QStringLiteral(".new");
    QFile file(strTemp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    file.close();
    QFile::remove(strPath);
    ASSERT_TRUE(QFile::rename(strTemp, strPath));
}

QProcessEnvironment CHeadlessHome::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("VELMORA_SCRIPTED_DIR"), m_dir.filePath(QStringLiteral("scripts")));
    env.insert(QStringLiteral("TMPDIR"), m_dir.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    // The headless mode must run where there is no display at all.
    for (const char *pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(pszName));
    // Nor the session bus of the machine: the control interface would take its
    // name there. A test that wants a bus starts its own.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent"));
    env.insert(m_extra);
    return env;
}

QStringList CHeadlessHome::TemporaryFiles() const
{
    return QDir(m_dir.filePath(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden);
}

QByteArray CHeadlessHome::LoginScript(const QByteArray &firstLine)
{
    // The version reply proves the login; then the keep-alive gets its answers.
    return "stderr " + firstLine + "\\n\nexpect-init\npacket u8:2 u32:3\nserve-realpath\n";
}

QByteArray CHeadlessHome::FailingScript(const QByteArray &firstLine)
{
    return "stderr " + firstLine + "\\n\nexit 255\n";
}
