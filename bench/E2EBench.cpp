// What Velmora adds to an ssh login: DoConnect of one server through velmora-ssh
// against a loopback sshd with key authentication, from busy to connected, and
// the same login by OpenSSH's ssh alone, started here with the same key and
// options, until its SFTP version reply. The key is held by an ssh-agent of the
// benchmark's own, as many users have one, so both logins run the same ssh
// (the one on PATH) with nothing in front of it but, for Velmora, the adapter.
// Both skip when sshd cannot run here.
#include "BenchChainHome.h"
#include "BenchIo.h"
#include "engine/ClientPaths.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"
#include "model/TunModel.h"
#include "tests/e2e/LoopbackSshd.h"
#include "tests/e2e/ProcessTree.h"
#include "tests/e2e/SshKeys.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// One loopback sshd, a client key and private folders for every run of either
// benchmark; made on first use.
class CE2EBenchSetup
{
public:
    CE2EBenchSetup()
    {
        m_strWhy = CLoopbackSshd::Unavailable();
        if (!m_strWhy.empty())
            return;
        const QString strRoot = m_dir.path();
        m_strWhy = PrepareChainHome(strRoot);
        if (!m_strWhy.empty())
            return;
        unsetenv("VELMORA_OPENSSH");
        m_strKey = (strRoot + "/key").toStdString();
        if (!SshKeys::Generate(m_strKey) || !StartAgent((strRoot + "/agent.sock").toStdString())) {
            m_strWhy = "cannot make the client key or give it to an ssh-agent";
            return;
        }
        m_pSshd = std::make_unique<CLoopbackSshd>((strRoot + "/sshd").toStdString());
        if (!m_pSshd->Start({}, &m_strWhy) ||
            !m_pSshd->Authorize(CLoopbackSshd::RunningUser(), m_strKey + ".pub")) {
            m_pSshd.reset();
            if (m_strWhy.empty())
                m_strWhy = "cannot authorize the client key";
            return;
        }
        // What Velmora's configuration says, as the adapter gives it to ssh.
        m_strBareConfig = (strRoot + "/bare.cfg").toStdString();
        QFile config(QString::fromStdString(m_strBareConfig));
        config.open(QIODevice::WriteOnly);
        config.write("Host *\nProtocol 2\nnohostauthenticationforlocalhost yes\n\n"
                     "Host SSH_127.0.0.1\nHostName 127.0.0.1\nPort " +
                     QByteArray::number(m_pSshd->Port()) + "\nUser " +
                     QByteArray::fromStdString(CLoopbackSshd::RunningUser()) + "\n");
    }

    ~CE2EBenchSetup()
    {
        m_pSshd.reset();
        if (m_pidAgent > 0) {
            ::kill(m_pidAgent, SIGTERM);
            ::waitpid(m_pidAgent, nullptr, 0);
        }
    }
    CE2EBenchSetup(const CE2EBenchSetup &) = delete;
    CE2EBenchSetup &operator=(const CE2EBenchSetup &) = delete;

    const std::string &Why() const { return m_strWhy; }
    uint16_t Port() const { return m_pSshd->Port(); }
    const std::string &BareConfig() const { return m_strBareConfig; }

private:
    bool StartAgent(const std::string &strSocket)
    {
        std::vector<std::string> argv{"/usr/bin/ssh-agent", "-D", "-a", strSocket};
        std::vector<char *> aArgs;
        for (std::string &strArg : argv)
            aArgs.push_back(strArg.data());
        aArgs.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int nError =
            ::posix_spawn(&m_pidAgent, aArgs[0], &actions, nullptr, aArgs.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (nError != 0) {
            m_pidAgent = 0;
            return false;
        }
        for (int n = 0; n < 250 && ::access(strSocket.c_str(), F_OK) != 0; ++n)
            ::usleep(20000);
        setenv("SSH_AUTH_SOCK", strSocket.c_str(), 1);
        return ProcessTree::Run({"/usr/bin/ssh-add", "-q", m_strKey}) == 0;
    }

    QTemporaryDir m_dir; // first: it goes last
    pid_t m_pidAgent = 0;
    std::string m_strWhy;
    std::string m_strKey;
    std::string m_strBareConfig;
    std::unique_ptr<CLoopbackSshd> m_pSshd;
};

CE2EBenchSetup &Setup()
{
    static CE2EBenchSetup setup;
    return setup;
}

void BM_E2E_ConnectVelmora(benchmark::State &state)
{
    if (!Setup().Why().empty()) {
        state.SkipWithError(("sshd cannot run here: " + Setup().Why()).c_str());
        return;
    }
    CTunModel model;
    _TUNDATA *pInternet = model.Add({TUN_INTERNET, {}, "Internet", 0, 0, FWD_LOCAL, 1}, nullptr);
    _TUNDATA *pServer = model.Add({TUN_SERVER, QString::fromStdString(CLoopbackSshd::RunningUser()),
                                   "127.0.0.1", Setup().Port(), 0, FWD_LOCAL, 1},
                                  pInternet);
    pServer->pSession =
        std::make_unique<CSshSession>(ClientPaths::SshPath(), ClientPaths::MurmelPath());
    for (auto _ : state) {
        pServer->SetState(ST_BUSY);
        DoConnect(nullptr, pServer);
        state.PauseTiming();
        const bool bConnected = pServer->GetState() == ST_CONNECTED;
        DoDisconnect(nullptr, pServer);
        state.ResumeTiming();
        if (!bConnected) {
            state.SkipWithError("the server did not connect");
            break;
        }
    }
}
BENCHMARK(BM_E2E_ConnectVelmora)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One bare login: ssh on two pipes in a session of its own, the nine init bytes,
// the whole version reply. Returns the pid to reap, or 0 on failure.
pid_t BareLogin(const std::vector<std::string> &argv, int &fdIn)
{
    static const unsigned char kInit[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return 0;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return 0;
    }
    std::vector<char *> aArgs;
    for (const std::string &strArg : argv)
        aArgs.push_back(const_cast<char *>(strArg.c_str()));
    aArgs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int nError = ::posix_spawn(&pid, aArgs[0], &actions, &attr, aArgs.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    fdIn = in[1];
    unsigned char length[4] = {};
    bool bOk = nError == 0 && ::write(in[1], kInit, sizeof kInit) == sizeof kInit &&
               ReadExactly(out[0], length, 4);
    const uint32_t nLen =
        static_cast<uint32_t>(length[0]) << 24 | length[1] << 16 | length[2] << 8 | length[3];
    std::vector<unsigned char> reply(bOk && nLen < 0x40000 ? nLen : 0);
    bOk = bOk && !reply.empty() && ReadExactly(out[0], reply.data(), nLen) && reply[0] == 2;
    ::close(out[0]);
    if (nError != 0)
        return 0;
    return bOk ? pid : -pid;
}

void BM_E2E_ConnectBareSsh(benchmark::State &state)
{
    if (!Setup().Why().empty()) {
        state.SkipWithError(("sshd cannot run here: " + Setup().Why()).c_str());
        return;
    }
    const std::vector<std::string> argv{SshKeys::OpenSshClient(),
                                        "-oServerAliveInterval=10",
                                        "-oServerAliveCountMax=2",
                                        "-F" + Setup().BareConfig(),
                                        "-oProtocol=2",
                                        "-s",
                                        "SSH_127.0.0.1",
                                        "sftp"};
    for (auto _ : state) {
        int fdIn = -1;
        const pid_t pid = BareLogin(argv, fdIn);
        state.PauseTiming();
        if (fdIn >= 0)
            ::close(fdIn); // ssh ends with its input
        if (pid != 0)
            ::waitpid(pid < 0 ? -pid : pid, nullptr, 0);
        state.ResumeTiming();
        if (pid <= 0) {
            state.SkipWithError("ssh did not answer the SFTP init");
            break;
        }
    }
}
BENCHMARK(BM_E2E_ConnectBareSsh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
