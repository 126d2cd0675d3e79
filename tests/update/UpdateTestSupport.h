#pragma once

#include "platform/ChildProcess.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Runs a program (found on PATH) to its end with the test's environment. Returns
// its exit code (-1 when it could not run or was killed); pOut receives what it
// wrote on stdout and stderr.
int RunTool(const QStringList &aArgv, QByteArray *pOut = nullptr);

// The tests' web server (update_server.py) on 127.0.0.1, serving Root().
class CTestWebServer
{
public:
    // Starts the server; with a certificate and key it speaks only HTTPS.
    explicit CTestWebServer(const QString &strRoot, const QString &strCert = {},
                            const QString &strKey = {});
    ~CTestWebServer();
    CTestWebServer(const CTestWebServer &) = delete;
    CTestWebServer &operator=(const CTestWebServer &) = delete;

    bool IsRunning() const { return m_nPort > 0; }
    QString Url(const QString &strPath) const;

private:
    CChildProcess m_process;
    CUniqueFd m_out;
    QString m_strScheme;
    int m_nPort = 0;
};

// A minisign key pair made for this test run, without a password.
class CThrowawayKey
{
public:
    explicit CThrowawayKey(const QString &strDir);
    bool IsValid() const { return !m_strPublicKey.isEmpty(); }
    // The key's base64 line, as the setting "UpdaterPublicKeys" holds it.
    QString PublicKey() const { return m_strPublicKey; }
    // Signs strFile into strFile + ".minisig" (or strSignature); bLegacy signs the
    // whole file instead of its hash.
    bool Sign(const QString &strFile, bool bLegacy = false, const QString &strSignature = {}) const;

private:
    QString m_strSecretFile;
    QString m_strPublicKey;
};

// One private place per test program, made on first use: XDG_CONFIG_HOME in a
// temporary folder (settings are read from there for the whole run), no proxy, the
// web server over Www(), and a throwaway key and a second one.
class CUpdateTestHome
{
public:
    static CUpdateTestHome &Get();

    QString Root() const { return m_dir.path(); }
    QString Www() const { return Root() + "/www"; }
    CTestWebServer &Server() { return *m_pServer; }
    const CThrowawayKey &Key() const { return *m_pKey; }
    const CThrowawayKey &OtherKey() const { return *m_pOtherKey; }

    // Forgets every setting and trusts Key() only.
    void ResetSettings() const;
    // A new empty folder under Root().
    QString NewFolder(const QString &strName) const;

private:
    CUpdateTestHome();
    QTemporaryDir m_dir;
    std::unique_ptr<CTestWebServer> m_pServer;
    std::unique_ptr<CThrowawayKey> m_pKey;
    std::unique_ptr<CThrowawayKey> m_pOtherKey;
};

// Writes data into strPath (creating folders); returns success.
bool WriteFile(const QString &strPath, const QByteArray &data, bool bExecutable = false);
QByteArray ReadFile(const QString &strPath);
// The recording updater's script text (test_updater.sh).
QByteArray TestUpdaterScript();
// Waits up to nMs for strPath to exist; the updater is started detached.
bool WaitForFile(const QString &strPath, int nMs = 10000);

// The settings values the web update reads, written directly.
void SetSetting(const QString &strName, const QVariant &value);
QVariant GetSetting(const QString &strName);

// One update site on the test server and the install folder it updates:
// <www>/<name>/upd/update.htm holds the page; the recording updater can be served
// at <name>/upd/bin/fetchling and installed in the install folder, which holds the
// marker file "velmora".
struct SUpdateSite
{
    QString strName;
    QString strPageUrl;
    QString strUpdaterUrl;
    QString strServedUpdater; // the served updater's file
    QString strInstallDir;

    QString Exe() const { return strInstallDir + "/fetchling"; }
    QString ArgsFile() const { return strInstallDir + "/updater-args.txt"; }
    // What the updater must have been given.
    QStringList ExpectedArgs() const;
};

enum class ESigned
{
    No,
    ByKey,
    ByOtherKey,
};

SUpdateSite MakeUpdateSite(const QString &strName, const QByteArray &page);
// Puts the recording updater (padded to at least nMinSize bytes) on the server.
bool ServeUpdater(const SUpdateSite &site, ESigned sign, int nMinSize = 0);
// Puts the recording updater into the install folder.
bool InstallUpdater(const SUpdateSite &site, ESigned sign);
// The updater's recorded arguments, once it ran (waiting for it); empty otherwise.
QStringList RecordedArgs(const SUpdateSite &site, int nWaitMs = 10000);
// Points the settings at the site: page address, install folder, the trusted key.
void UseSite(const SUpdateSite &site);
