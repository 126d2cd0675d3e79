/*
 * Builds the surroundings of one end-to-end test and takes them down again: a private home with
 * settings, a wrapper for ssh, loopback sshd servers and a model whose entries own sessions. The
 * settings and environment written in SetUp are what the clients start with, so they come before
 * any session. Tests then choose a login method, add entries below the root and run the engine's
 * jobs on them directly. The login helpers share the client key path and the wrapper file, and the
 * last one called decides what ssh offers. TearDown disconnects from the root and reports client
 * processes that remain.
 */
#include "E2EFixture.h"

#include "ProcessTree.h"
#include "SshKeys.h"
#include "engine/ClientPaths.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "platform/RuntimePaths.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What the test process's environment must not pass on to the clients it starts.
constexpr const char *kClearedVariables[] = {
    "DISPLAY",           "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
    "MURMEL_TEST_KEYS",  "SSH_AUTH_SOCK",   "SSH_ASKPASS",
    "attempt",           "save_passwd",     "VELMORA_SSH_HELPER",
    "VELMORA_SSH_TRIES", "MURMEL_NO_STORE"};

// Hidden and System are needed to see dot files and sockets, which QDir leaves out by default. A
// folder that does not exist gives an empty list.
QStringList Entries(const QString &strDir)
{
    return QDir(strDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

void CE2EFixture::SetUp()
{
    // Saved before the first possible skip: GoogleTest runs TearDown after a skipped SetUp too,
    // and it would otherwise unset a TMPDIR that had been set.
    if (qEnvironmentVariableIsSet("TMPDIR"))
        m_savedTmpDir = qgetenv("TMPDIR");
    if (const std::string strWhy = CLoopbackSshd::Unavailable(); !strWhy.empty())
        GTEST_SKIP() << "OpenSSH's sshd cannot run here: " << strWhy;
    ASSERT_TRUE(m_dir.isValid());
    // Processes whose parent has ended now come to this one instead of init, so the search for
    // descendants in ClientProcesses still finds them.
    ProcessTree::BecomeSubreaper();

    home.Enter();
    const QString strTemp = home.Root() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(strTemp));
    // m_dir was made with the fixture, before this change, so the key, the wrapper and the sshd
    // folders do not show up in TemporaryFiles.
    setenv("TMPDIR", qPrintable(strTemp), 1);
    for (const char *pszName : kClearedVariables)
        unsetenv(pszName);

    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.ConfigHome());
    {
        // The block ends the life of the settings object, which writes the values to disk before
        // any other program reads them.
        QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
        settings.setValue(QStringLiteral("SSH"), QStringLiteral(VELMORA_BIN_DIR "/velmora-ssh"));
        settings.setValue(QStringLiteral("MURMEL"), QStringLiteral(VELMORA_BIN_DIR "/murmel"));
    }

    m_strKey = FixtureDir() + "/client_key";
    ASSERT_TRUE(SshKeys::Generate(m_strKey)) << "ssh-keygen failed";
    ASSERT_TRUE(WriteWrapper({"-i", m_strKey, "-oIdentitiesOnly=yes"}));
    // The key pair must exist by now, because NewSshd authorizes its public half.
    sshd = NewSshd({});
    ASSERT_TRUE(sshd);
    internet =
        model.Add({TUN_INTERNET, {}, QStringLiteral("Internet"), 0, 0, FWD_LOCAL, 1}, nullptr);
}

void CE2EFixture::TearDown()
{
    // The root entry is the last thing SetUp makes, so a null one means that SetUp ended early and
    // there is nothing to disconnect.
    if (internet) {
        Disconnect(internet);
        std::string strLeft;
        // Clients get up to 3 s to go. One that stays is named with its process id, as in "
        // ssh(812)".
        for (pid_t pid : ClientProcesses(3000))
            strLeft += ' ' + ProcessTree::Comm(pid) + '(' + std::to_string(pid) + ')';
        EXPECT_EQ(strLeft, "") << "client processes were left behind";
    }
    // Comes after the check for leftovers, so that a failure there also prints the consoles and
    // logs, and before the servers are stopped.
    if (HasFailure())
        ShowDiagnostics();
    for (auto &pSshd : m_aMoreSshd)
        pSshd->Stop();
    if (sshd)
        sshd->Stop();
    m_user.Release();
    // The folder goes with the test; a test after it in this process must not
    // make its temporary files in a folder that is gone.
    if (m_savedTmpDir)
        setenv("TMPDIR", m_savedTmpDir->constData(), 1);
    else
        unsetenv("TMPDIR");
}

std::unique_ptr<CLoopbackSshd> CE2EFixture::NewSshd(const CLoopbackSshd::COptions &options)
{
    // Each call takes a new number, even if the start then fails, so a replacement never shares a
    // folder with the server before it: sshd0, then sshd1.
    const std::string strDir = FixtureDir() + "/sshd" + std::to_string(m_nSshd++);
    if (!QDir().mkpath(QString::fromStdString(strDir)))
        return nullptr;
    auto pSshd = std::make_unique<CLoopbackSshd>(strDir);
    std::string strWhy;
    if (!pSshd->Start(options, &strWhy)) {
        ADD_FAILURE() << strWhy;
        return nullptr;
    }
    // Only the key current at this moment is let in. A server started before UseKeyWithPassphrase
    // does not learn the new key, except the main one, which that method authorizes itself.
    if (!pSshd->Authorize(CLoopbackSshd::RunningUser(), m_strKey + ".pub")) {
        ADD_FAILURE() << "cannot authorize the client key";
        return nullptr;
    }
    return pSshd;
}

CLoopbackSshd *CE2EFixture::StartMoreSshd(const CLoopbackSshd::COptions &options)
{
    std::unique_ptr<CLoopbackSshd> pSshd = NewSshd(options);
    if (!pSshd)
        return nullptr;
    m_aMoreSshd.push_back(std::move(pSshd));
    // The fixture keeps ownership. The pointer stays valid when more servers are added, since the
    // vector moves only the unique_ptr and not the server.
    return m_aMoreSshd.back().get();
}

void CE2EFixture::AcquireTestUser()
{
    if (const std::string strWhy = CTestUser::Unavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    std::string strWhy;
    ASSERT_TRUE(m_user.Acquire(&strWhy)) << strWhy;
}

void CE2EFixture::UsePasswordLogins()
{
    AcquireTestUser();
    // A skip or a failed ASSERT returns only from the function it stands in, so each caller has to
    // check before it goes on; tests that call this method must do the same.
    if (IsSkipped() || HasFatalFailure())
        return;
    sshd->Stop();
    // The server is replaced by a new one, so a port or pointer taken from the old one is stale.
    // Call this before adding entries that use sshd->Port().
    sshd = NewSshd({{CTestUser::kName}, true});
    ASSERT_TRUE(sshd);
    // Only the password method: a key would log the test user in as well.
    ASSERT_TRUE(WriteWrapper({"-oPubkeyAuthentication=no"}));
}

void CE2EFixture::UseKeyWithPassphrase(const std::string &strPassphrase)
{
    m_strKey = FixtureDir() + "/client_key_with_passphrase";
    ASSERT_TRUE(SshKeys::Generate(m_strKey, strPassphrase)) << "ssh-keygen failed";
    ASSERT_TRUE(sshd->Authorize(CLoopbackSshd::RunningUser(), m_strKey + ".pub"));
    // The wrapper now names only the new key, and IdentitiesOnly keeps ssh from offering keys of
    // an agent.
    ASSERT_TRUE(WriteWrapper({"-i", m_strKey, "-oIdentitiesOnly=yes"}));
}

// AddSession hands the helper's path to a session when it makes it, so set the helper before
// adding the server.
void CE2EFixture::SetPasswordHelper(const QString &strPath)
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.setValue(QStringLiteral("MURMEL"), strPath);
}

void CE2EFixture::SavePassword(const QString &strPrompt, const QString &strSecret)
{
    const MurmelResult saved = RunMurmelProgram(
        {strPrompt}, home.Environment({{"QT_QPA_PLATFORM", "offscreen"},
                                       {"MURMEL_TEST_KEYS", strSecret + "\t \n"}}));
    ASSERT_TRUE(saved.bFinished);
    ASSERT_EQ(saved.nExitCode, 0);
    // The exit code alone does not prove that the entry was stored, so a second run lists the
    // store and the prompt must appear there as a whole line.
    const MurmelResult listed = RunMurmelProgram({QStringLiteral("-EDIT")}, home.Environment());
    ASSERT_TRUE(listed.out.split('\n').contains(strPrompt.toUtf8()))
        << "not saved: " << qPrintable(strPrompt);
}

_TUNDATA *CE2EFixture::AddSession(_TUNDATA *pEntry)
{
    auto pConsole = std::make_unique<CCaptureOut>();
    // The session gets a plain pointer to the console, which m_aConsoles owns. The model is
    // declared after that map and so destroyed before it, which keeps the console alive as long as
    // its session.
    pEntry->pSession = std::make_unique<CSshSession>(ClientPaths::SshPath(),
                                                     ClientPaths::MurmelPath(), pConsole.get());
    m_aConsoles[pEntry] = std::move(pConsole);
    return pEntry;
}

_TUNDATA *CE2EFixture::AddServer(const QString &strUser, uint16_t nPort)
{
    return AddSession(model.Add(
        {TUN_SERVER, strUser, QStringLiteral("127.0.0.1"), nPort, 0, FWD_LOCAL, 1}, internet));
}

void CE2EFixture::TrustHostKey(uint16_t nPort, const std::string &strKey)
{
    QFile file(QString::fromStdString(KnownHostsPath()));
    ASSERT_TRUE(file.open(QIODevice::Append | QIODevice::WriteOnly));
    file.write(
        QByteArray::fromStdString("[127.0.0.1]:" + std::to_string(nPort) + ' ' + strKey + '\n'));
}

_TUNDATA *CE2EFixture::AddChained(_TUNDATA *pParent, const QString &strUser, uint16_t nTargetPort)
{
    // The host key is found by comparing ports with the running servers, so the target sshd must
    // be started before this call; for an unknown port nothing is trusted.
    if (sshd && sshd->Port() == nTargetPort)
        TrustHostKey(nTargetPort, sshd->HostKey());
    for (const auto &pSshd : m_aMoreSshd) {
        if (pSshd->Port() == nTargetPort)
            TrustHostKey(nTargetPort, pSshd->HostKey());
    }
    // Listening port 0: the parent's client chooses the port the chained server
    // is then reached on.
    return AddSession(
        model.Add({TUN_CHAINED, strUser, QStringLiteral("127.0.0.1"), nTargetPort, 0, FWD_LOCAL, 1},
                  pParent));
}

_TUNDATA *CE2EFixture::AddTunnel(_TUNDATA *pServer, int32_t nType, uint32_t nListenPort,
                                 uint32_t nTargetPort, bool bLocalhostOnly)
{
    // The model takes the target port before the listening port, the reverse of this method's
    // parameters. A tunnel gets no session or console of its own, so ConsoleOf throws for it.
    return model.Add({TUN_TUNNEL,
                      {},
                      QStringLiteral("127.0.0.1"),
                      nTargetPort,
                      nListenPort,
                      nType,
                      bLocalhostOnly ? 1 : 0},
                     pServer);
}

void CE2EFixture::Connect(_TUNDATA *pEntry)
{
    // The job is called directly, not queued, so a test can read the entry's final state as soon
    // as this returns.
    pEntry->SetState(ST_BUSY);
    DoConnect(nullptr, pEntry);
}

void CE2EFixture::Disconnect(_TUNDATA *pEntry)
{
    DoDisconnect(nullptr, pEntry);
}

std::vector<pid_t> CE2EFixture::ClientProcesses(int nWaitMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    // The clients the sessions hold are reaped by their sessions, never here.
    std::vector<pid_t> aHeld;
    for (const auto &[pEntry, pConsole] : m_aConsoles) {
        // Entries without a session, or with one of another type, give a null pointer and are
        // passed over.
        if (const auto *pSession = dynamic_cast<const CSshSession *>(pEntry->pSession.get()))
            aHeld.push_back(pSession->ClientPid());
    }
    for (;;) {
        std::vector<pid_t> aClient = ProcessTree::Descendants(::getpid());
        // Server processes are no client's; one whose parent went first comes
        // to this process (the subreaper) and is reaped here when it ends. So
        // does a client's helper whose parent was ended before it could reap it
        // (an askpass run when a login is cancelled): once it has ended, it is
        // no leftover.
        std::erase_if(aClient, [&](pid_t pid) {
            if (ProcessTree::Comm(pid) == "sshd") {
                ::waitpid(pid, nullptr, WNOHANG);
                return true;
            }
            // The order matters: a held client must not reach waitpid, which would take the exit
            // status its session is waiting for. For the others waitpid returns the pid only for
            // an ended child of this process; 0 (still running) or -1 (another's child) keeps it
            // in the list.
            return std::find(aHeld.begin(), aHeld.end(), pid) == aHeld.end() &&
                   ::waitpid(pid, nullptr, WNOHANG) == pid;
        });
        // The deadline is checked after the look, so a waiting time of 0 still gives one full
        // look, and 3000 repeats it about every 20 ms.
        if (aClient.empty() || std::chrono::steady_clock::now() >= deadline)
            return aClient;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

QStringList CE2EFixture::TemporaryFiles() const
{
    return Entries(home.Root() + "/tmp");
}

QStringList CE2EFixture::RuntimeFiles() const
{
    return Entries(RuntimePaths::RuntimeDir());
}

bool CE2EFixture::WriteWrapper(const std::vector<std::string> &aOptions)
{
    const std::string strPath = FixtureDir() + "/ssh";
    // The path is the same on every call, so a later call replaces the options of the earlier one
    // instead of adding to them.
    setenv("VELMORA_OPENSSH", strPath.c_str(), 1);
    // Host keys are looked up in, and saved to, a file of the test's own.
    std::vector<std::string> aAll = aOptions;
    aAll.push_back("-oUserKnownHostsFile=" + KnownHostsPath());
    return SshKeys::WriteWrapper(strPath, aAll);
}

void CE2EFixture::ShowDiagnostics()
{
    for (const auto &[pEntry, pConsole] : m_aConsoles)
        std::cerr << "--- console of " << qPrintable(pEntry->strUser) << "@"
                  << qPrintable(pEntry->strHost) << ":" << pEntry->nPort << "\n"
                  << qPrintable(pConsole->Text()) << "\n";
    // This is the current main server; the log of one that UsePasswordLogins replaced is not
    // shown.
    if (sshd)
        std::cerr << "--- sshd log\n" << sshd->Log() << "\n";
    for (const auto &pSshd : m_aMoreSshd)
        std::cerr << "--- log of a further sshd\n" << pSshd->Log() << "\n";
}
