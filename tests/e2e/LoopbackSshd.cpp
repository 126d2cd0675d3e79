#include "LoopbackSshd.h"

#include "ProcessTree.h"
#include "SshKeys.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

extern char **environ;

namespace {

constexpr int kStartTries = 4;
constexpr int kStartWaitMs = 5000;

sockaddr_in Loopback(uint16_t nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Free on 127.0.0.1 and, where the host has it, on ::1: ssh listens on both.
bool IsFreeOnLoopback(uint16_t nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Loopback(nPort);
    bool bFree = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    const int fd6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bFree && fd6 >= 0) {
        const int nOn = 1;
        ::setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &nOn, sizeof nOn);
        sockaddr_in6 addr6{};
        addr6.sin6_family = AF_INET6;
        addr6.sin6_port = htons(nPort);
        addr6.sin6_addr = in6addr_loopback;
        bFree = ::bind(fd6, reinterpret_cast<const sockaddr *>(&addr6), sizeof addr6) == 0 ||
                errno != EADDRINUSE;
    }
    if (fd6 >= 0)
        ::close(fd6);
    return bFree;
}

} // namespace

uint16_t FreeLoopbackPort()
{
    // Below the range the kernel takes the local ports of outgoing connections
    // from: there, any connection of another test (or program) may take the
    // port between this choice and the listener, and one to 127.0.0.1 keeps a
    // listener from binding it for the whole life of that connection.
    int nEphemeralFirst = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> nEphemeralFirst;
    constexpr int kFirst = 10000;
    if (nEphemeralFirst <= kFirst + 1000)
        nEphemeralFirst = 65536; // a range that leaves no room: anywhere above kFirst
    static std::mt19937 s_random(std::random_device{}());
    // A port handed out once is never handed out again by this process: its
    // listener may not be there yet.
    static std::mutex s_lock;
    static std::unordered_set<uint16_t> s_given;
    std::uniform_int_distribution<int> choose(kFirst, nEphemeralFirst - 1);
    std::lock_guard lock(s_lock);
    for (int nTry = 0; nTry < 1000; ++nTry) {
        const auto nPort = static_cast<uint16_t>(choose(s_random));
        if (!s_given.count(nPort) && IsFreeOnLoopback(nPort)) {
            s_given.insert(nPort);
            return nPort;
        }
    }
    return 0;
}

bool AcceptsConnections(uint16_t nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Loopback(nPort);
    const bool bOk = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bOk;
}

std::string CLoopbackSshd::RunningUser()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "";
}

std::string CLoopbackSshd::Unavailable()
{
    if (SshKeys::OpenSshServer().empty())
        return "OpenSSH's sshd is not installed (/usr/sbin/sshd)";
    if (SshKeys::OpenSshClient().empty())
        return "OpenSSH's ssh is not installed (/usr/bin/ssh)";
    if (::access("/usr/bin/ssh-keygen", X_OK) != 0)
        return "ssh-keygen is not installed";
    if (RunningUser().empty())
        return "the running user has no account entry";
    // As root sshd separates privileges into this folder, which a fresh
    // machine may not have until the service first ran.
    if (::geteuid() == 0 && ::mkdir("/run/sshd", 0755) != 0 && errno != EEXIST)
        return "cannot make /run/sshd";
    return {};
}

bool CLoopbackSshd::Authorize(const std::string &strUser, const std::string &strPublicKeyPath) const
{
    std::ifstream key(strPublicKeyPath);
    std::ostringstream text;
    text << key.rdbuf();
    std::ofstream file(m_strDir + "/authorized_keys_" + strUser, std::ios::app);
    file << text.str();
    return bool(key) && bool(file);
}

bool CLoopbackSshd::WriteConfig(const COptions &options) const
{
    std::string strUsers = RunningUser();
    for (const std::string &strUser : options.aUsers)
        strUsers += ' ' + strUser;
    std::ofstream file(m_strDir + "/sshd_config", std::ios::trunc);
    file << "ListenAddress 127.0.0.1:" << m_nPort << "\n"
         << "HostKey " << m_strDir << "/host_ed25519\n"
         << "PidFile none\n"
         << "AuthorizedKeysFile " << m_strDir << "/authorized_keys_%u\n"
         << "StrictModes no\n"
         << "UsePAM no\n"
         << "PubkeyAuthentication yes\n"
         << "PasswordAuthentication " << (options.bPasswords ? "yes" : "no") << "\n"
         << "KbdInteractiveAuthentication no\n"
         << "PermitRootLogin prohibit-password\n"
         << "AllowUsers " << strUsers << "\n"
         << "AllowTcpForwarding yes\n"
         << "GatewayPorts no\n"
         << "UseDNS no\n"
         << "MaxStartups 64\n"
         << "Subsystem sftp internal-sftp\n"
         << "LogLevel VERBOSE\n";
    return bool(file);
}

bool CLoopbackSshd::Launch()
{
    const std::string strLog = m_strDir + "/sshd.log";
    // Another sshd (of a test running beside this one) may have taken the port in
    // the moment after it was found free: only this server's own word that it
    // listens counts, not a connection that someone accepted.
    const std::string strListening =
        "Server listening on 127.0.0.1 port " + std::to_string(m_nPort) + ".";
    const size_t nLogStart = Log().size();
    const std::string strConfig = m_strDir + "/sshd_config";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, strLog.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    const std::string strSshd = SshKeys::OpenSshServer();
    std::vector<std::string> argv{strSshd, "-D", "-e", "-f", strConfig};
    std::vector<char *> aArgs;
    for (std::string &strArg : argv)
        aArgs.push_back(strArg.data());
    aArgs.push_back(nullptr);
    const int nError =
        ::posix_spawn(&m_pid, strSshd.c_str(), &actions, nullptr, aArgs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
        m_pid = 0;
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) { // the port was taken meanwhile
            m_pid = 0;
            return false;
        }
        if (Log().find(strListening, nLogStart) != std::string::npos && AcceptsConnections(m_nPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

bool CLoopbackSshd::Start(const COptions &options, std::string *pstrWhy)
{
    if (std::string strWhy = Unavailable(); !strWhy.empty()) {
        *pstrWhy = strWhy;
        return false;
    }
    if (::access((m_strDir + "/host_ed25519").c_str(), R_OK) != 0 &&
        !SshKeys::Generate(m_strDir + "/host_ed25519")) {
        *pstrWhy = "ssh-keygen could not make a host key";
        return false;
    }
    for (int nTry = 0; nTry < kStartTries; ++nTry) {
        m_nPort = FreeLoopbackPort();
        if (m_nPort != 0 && WriteConfig(options) && Launch())
            return true;
    }
    *pstrWhy = "sshd did not start; its log says: " + Log();
    return false;
}

std::string CLoopbackSshd::HostKey() const
{
    std::ifstream file(m_strDir + "/host_ed25519.pub");
    std::string strType;
    std::string strKey;
    file >> strType >> strKey;
    return strKey.empty() ? std::string() : strType + ' ' + strKey;
}

bool CLoopbackSshd::Restart()
{
    return m_pid == 0 && m_nPort != 0 && Launch();
}

std::vector<pid_t> CLoopbackSshd::SessionProcesses() const
{
    return m_pid > 0 ? ProcessTree::Descendants(m_pid) : std::vector<pid_t>{};
}

size_t CLoopbackSshd::FreezeSessions() const
{
    const std::vector<pid_t> aPids = SessionProcesses();
    for (pid_t pid : aPids)
        ::kill(pid, SIGSTOP);
    return aPids.size();
}

void CLoopbackSshd::Stop()
{
    if (m_pid <= 0)
        return;
    // Session processes start sessions of their own, so no group signal reaches
    // them: each is ended by name, frozen ones included.
    const std::vector<pid_t> aSessions = SessionProcesses();
    for (pid_t pid : aSessions)
        ::kill(pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    std::vector<pid_t> aAll = aSessions;
    aAll.push_back(m_pid);
    // Orphaned session processes come to this process when it is the subreaper.
    ProcessTree::ReapAll(aAll, 5000);
    m_pid = 0;
}

std::string CLoopbackSshd::Log() const
{
    std::ifstream file(m_strDir + "/sshd.log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
