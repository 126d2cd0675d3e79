/*
 * Builds the surroundings the update tests run in: a local web server, throwaway minisign keys,
 * private settings and folders with a scripted updater. CUpdateTestHome creates the shared parts
 * once per process, and each test then lays out a site of its own under the server's root. The
 * usual order is MakeUpdateSite(), ServeUpdater() or InstallUpdater(), then UseSite(), and after
 * the update RecordedArgs() to see how the updater was started. Outside programs go through
 * RunTool(), except the server, which keeps running.
 */
#include "UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to the child processes, so they inherit the variables that CUpdateTestHome sets and
// removes.
extern char **environ;

namespace {

std::vector<std::string> ToArgv(const QStringList &aArgv)
{
    std::vector<std::string> argv;
    for (const QString &strArg : aArgv)
        argv.push_back(strArg.toStdString());
    // A bare name such as "minisign" is looked up on PATH, while anything with a slash is used as
    // given. A program that isn't found leaves argv[0] empty.
    if (!argv.empty() && !aArgv.first().contains('/'))
        argv[0] = QStandardPaths::findExecutable(aArgv.first()).toStdString();
    return argv;
}

// Reads from fd until its end or nTimeoutMs; returns what came.
QByteArray ReadUntil(int fd, int nTimeoutMs, const char *pszStop = nullptr)
{
    QByteArray data;
    // One deadline for the whole read, so a child that trickles output can't extend the time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
        if (nLeft <= 0)
            return data;
        pollfd pfd{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the remaining time is
        // worked out again.
        if (::poll(&pfd, 1, int(nLeft)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t nRead = ::read(fd, buffer, sizeof buffer);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            return data;
        data.append(buffer, nRead);
        // Searches all data so far, since the stop text may be split between two reads. Bytes
        // after it may be returned as well.
        if (pszStop && data.contains(pszStop))
            return data;
    }
}

} // namespace

// Returns the exit code, or -1 if the pipe or the start failed or the program didn't exit
// normally. Standard output and error arrive mixed in pOut.
int RunTool(const QStringList &aArgv, QByteArray *pOut)
{
    int aPipe[2];
    if (::pipe2(aPipe, O_CLOEXEC) != 0)
        return -1;
    CUniqueFd readEnd(aPipe[0]), writeEnd(aPipe[1]);
    CUniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    CChildProcess process;
    if (process.Spawn(ToArgv(aArgv), environ, devNull.Get(), writeEnd.Get(), writeEnd.Get()) != 0)
        return -1;
    // The parent's copy has to go, or the read below would never see the end of the pipe and would
    // last the full 30 seconds.
    writeEnd.Reset();
    // Read before ending the process: a child with more output than the pipe holds would otherwise
    // block and never exit.
    const QByteArray out = ReadUntil(readEnd.Get(), 30000);
    if (pOut)
        *pOut = out;
    process.End(30000);
    const int nStatus = process.ExitStatus();
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// A certificate switches the server to https. Each early return leaves m_nPort without a port from
// the server.
CTestWebServer::CTestWebServer(const QString &strRoot, const QString &strCert,
                               const QString &strKey)
    : m_strScheme(strCert.isEmpty() ? "http" : "https")
{
    // The system's interpreter (the one setup.sh installs) starts fastest; a
    // version manager's wrapper on PATH may take a second.
    const QString strPython =
        QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : "python3";
    QStringList aArgv{strPython, QStringLiteral(VELMORA_UPDATE_TEST_DIR "/update_server.py"),
                      strRoot};
    if (!strCert.isEmpty())
        aArgv << "--tls" << strCert << strKey;
    int aPipe[2];
    if (::pipe2(aPipe, O_CLOEXEC) != 0)
        return;
    // Kept as a member so the read end outlives the constructor; a later write by the server would
    // otherwise hit a broken pipe.
    m_out.Reset(aPipe[0]);
    CUniqueFd writeEnd(aPipe[1]);
    // Opened for reading and writing, as it serves as both standard input and standard error.
    CUniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (m_process.Spawn(ToArgv(aArgv), environ, devNull.Get(), writeEnd.Get(), devNull.Get()) != 0)
        return;
    // With this copy closed, a server that dies at once ends the wait below early instead of after
    // 20 seconds.
    writeEnd.Reset();
    const QByteArray line = ReadUntil(m_out.Get(), 20000, "\n");
    // The server announces its port once it has one: "PORT 8123\n" gives 8123. This line also
    // holds the tests back until then.
    if (line.startsWith("PORT "))
        m_nPort = line.mid(5).trimmed().toInt();
}

CTestWebServer::~CTestWebServer()
{
    m_process.End(0);
}

QString CTestWebServer::Url(const QString &strPath) const
{
    // strPath takes no leading slash. It is filled in last, so a percent sequence in it isn't
    // mistaken for a placeholder.
    return QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_strScheme).arg(m_nPort).arg(strPath);
}

CThrowawayKey::CThrowawayKey(const QString &strDir) : m_strSecretFile(strDir + "/throwaway.key")
{
    QDir().mkpath(strDir);
    const QString strPublicFile = strDir + "/throwaway.pub";
    // -W creates the key without a password, so nothing prompts, and -f overwrites a pair left in
    // the folder. On failure the public key stays empty.
    if (RunTool({"minisign", "-G", "-W", "-f", "-p", strPublicFile, "-s", m_strSecretFile}) != 0)
        return;
    // The first line of the file is a comment and the second is the key.
    const QList<QByteArray> aLines = ReadFile(strPublicFile).split('\n');
    if (aLines.size() >= 2)
        m_strPublicKey = QString::fromLatin1(aLines[1].trimmed());
}

bool CThrowawayKey::Sign(const QString &strFile, bool bLegacy, const QString &strSignature) const
{
    // Without strSignature the signature goes beside the file, with ".minisig" appended.
    QStringList aArgv{
        "minisign", "-S",    "-s", m_strSecretFile,
        "-m",       strFile, "-x", strSignature.isEmpty() ? strFile + ".minisig" : strSignature};
    if (bLegacy)
        aArgv << "-l";
    return RunTool(aArgv) == 0;
}

CUpdateTestHome &CUpdateTestHome::Get()
{
    // Built on first use and kept until the process exits, so all tests share one server and one
    // set of keys.
    static CUpdateTestHome home;
    return home;
}

CUpdateTestHome::CUpdateTestHome()
{
    QDir().mkpath(Root() + "/config");
    QDir().mkpath(Www());
    // Keeps QSettings away from the user's own configuration, so it must come before the first
    // QSettings object.
    setenv("XDG_CONFIG_HOME", qPrintable(Root() + "/config"), 1);
    // A proxy from the environment could divert requests meant for the local server. Removed
    // before the server starts, as children inherit the environment.
    for (const char *pszName :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "SSL_CERT_FILE"})
        unsetenv(pszName);
    m_pServer = std::make_unique<CTestWebServer>(Www());
    m_pKey = std::make_unique<CThrowawayKey>(Root() + "/key");
    m_pOtherKey = std::make_unique<CThrowawayKey>(Root() + "/otherkey");
}

void CUpdateTestHome::ResetSettings() const
{
    QSettings settings("Karvo", "Velmora");
    settings.clear();
    // Only Key() is trusted; a signature by OtherKey() must therefore be refused.
    settings.setValue("UpdaterPublicKeys", Key().PublicKey());
    settings.sync();
}

QString CUpdateTestHome::NewFolder(const QString &strName) const
{
    // One counter for all names: "install-a" may become "install-a-1" and the next "install-b"
    // becomes "install-b-2", so no folder repeats within a run.
    static int nCount = 0;
    const QString strPath = QStringLiteral("%1/%2-%3").arg(Root(), strName).arg(++nCount);
    QDir().mkpath(strPath);
    return strPath;
}

// Creates missing parent folders and replaces existing content. False means the file couldn't be
// opened or written in full.
bool WriteFile(const QString &strPath, const QByteArray &data, bool bExecutable)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    if (bExecutable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return true;
}

// A missing file and an empty one both give an empty array.
QByteArray ReadFile(const QString &strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TestUpdaterScript()
{
    return ReadFile(QStringLiteral(VELMORA_UPDATE_TEST_DIR "/test_updater.sh"));
}

bool WaitForFile(const QString &strPath, int nMs)
{
    // Checks every 20 ms and once more at the end. With nMs = 50 it sleeps at 0, 20 and 40, about
    // 60 ms in all; with 0 it checks just once.
    for (int nWaited = 0; nWaited < nMs; nWaited += 20) {
        if (QFileInfo::exists(strPath))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return QFileInfo::exists(strPath);
}

void SetSetting(const QString &strName, const QVariant &value)
{
    QSettings settings("Karvo", "Velmora");
    settings.setValue(strName, value);
    settings.sync();
}

QVariant GetSetting(const QString &strName)
{
    return QSettings("Karvo", "Velmora").value(strName);
}

// In the order the updater gets them, for direct comparison with RecordedArgs().
QStringList SUpdateSite::ExpectedArgs() const
{
    return {"Velmora", "2.0.0.45", strPageUrl, strInstallDir};
}

SUpdateSite MakeUpdateSite(const QString &strName, const QByteArray &page)
{
    CUpdateTestHome &home = CUpdateTestHome::Get();
    SUpdateSite site;
    site.strName = strName;
    // URLs and disk paths mirror each other below the server's root, and strName keeps sites
    // apart. The updater itself is only named here; ServeUpdater() puts it in place.
    site.strPageUrl = home.Server().Url(strName + "/upd/update.htm");
    site.strUpdaterUrl = home.Server().Url(strName + "/upd/bin/fetchling");
    site.strServedUpdater = home.Www() + "/" + strName + "/upd/bin/fetchling";
    site.strInstallDir = home.NewFolder("install-" + strName);
    WriteFile(home.Www() + "/" + strName + "/upd/update.htm", page);
    WriteFile(site.strInstallDir + "/velmora", "#!/bin/sh\n", true);
    return site;
}

namespace {

bool PlaceUpdater(const QString &strFile, ESigned sign, int nMinSize)
{
    QByteArray script = TestUpdaterScript();
    // Padding consists of shell comments, so the script behaves the same. It is added before
    // signing because the signature covers the whole content.
    while (script.size() < nMinSize)
        script += "# padding to make the download take several blocks\n";
    // A signature from an earlier call must not remain, above all for ESigned::No.
    QFile::remove(strFile + ".minisig");
    if (!WriteFile(strFile, script))
        return false;
    const CUpdateTestHome &home = CUpdateTestHome::Get();
    switch (sign) {
    case ESigned::No:
        return true;
    case ESigned::ByKey:
        return home.Key().Sign(strFile);
    case ESigned::ByOtherKey:
        return home.OtherKey().Sign(strFile);
    }
    return false;
}

} // namespace

bool ServeUpdater(const SUpdateSite &site, ESigned sign, int nMinSize)
{
    return PlaceUpdater(site.strServedUpdater, sign, nMinSize);
}

bool InstallUpdater(const SUpdateSite &site, ESigned sign)
{
    // Setting the execute bit after signing is fine, as the signature covers content and not
    // permissions.
    return PlaceUpdater(site.Exe(), sign, 0) &&
           QFile::setPermissions(site.Exe(), QFile::permissions(site.Exe()) | QFile::ExeOwner);
}

QStringList RecordedArgs(const SUpdateSite &site, int nWaitMs)
{
    // A timeout gives an empty list, so an updater that never ran looks like one without
    // arguments.
    if (!WaitForFile(site.ArgsFile(), nWaitMs))
        return {};
    QStringList aArgs = QString::fromUtf8(ReadFile(site.ArgsFile())).split('\n');
    // The final newline leaves one empty item after the split. Only that one is removed, so an
    // empty last argument survives: "a\n\n" gives "a" and "".
    if (!aArgs.isEmpty() && aArgs.last().isEmpty())
        aArgs.removeLast();
    return aArgs;
}

void UseSite(const SUpdateSite &site)
{
    // Clears all settings, so it has to come first, and a test must make its own changes after
    // UseSite().
    CUpdateTestHome::Get().ResetSettings();
    SetSetting("HTML_UpdatePage", site.strPageUrl);
    SetSetting("InstallDir", site.strInstallDir);
}
