#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private home for one run of `velmora --headless`: its settings name the
// scripted test client as "SSH", the client's scripts (one per host alias),
// and the folders for temporary files and report sockets, so that whatever a
// run leaves behind can be seen. No display variables reach the program.
class CHeadlessHome
{
public:
    CHeadlessHome();

    QString WriteFile(const QString &strName, const QByteArray &bytes) const;
    // The script that the client started for host strHost plays.
    void WriteScript(const QString &strHost, const QByteArray &script) const;
    QString FilePath(const QString &strName) const { return m_dir.filePath(strName); }

    // Names other programs as "SSH" and "MURMEL" than the scripted client.
    void UseClient(const QString &strSshPath, const QString &strHelperPath) const;
    // A further variable for the program's environment.
    void SetVariable(const QString &strName, const QString &strValue);

    QProcessEnvironment Environment() const;
    // What the engine's runs left in the temporary folder (configuration files).
    QStringList TemporaryFiles() const;

    // The scripts the tests use. Each writes a line to its console first.
    static QByteArray LoginScript(const QByteArray &firstLine);
    static QByteArray FailingScript(const QByteArray &firstLine);

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_extra;
};
