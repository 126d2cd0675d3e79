#include "ProcessTree.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace ProcessTree {

namespace {

// Parent of every process, from /proc/<pid>/stat ("pid (comm) state ppid ...";
// the name may hold blanks and parentheses).
std::map<pid_t, pid_t> ParentMap()
{
    std::map<pid_t, pid_t> aParents;
    DIR *pDir = ::opendir("/proc");
    if (!pDir)
        return aParents;
    while (const dirent *pEntry = ::readdir(pDir)) {
        char *pEnd = nullptr;
        const long nPid = std::strtol(pEntry->d_name, &pEnd, 10);
        if (*pEnd != '\0' || nPid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(pEntry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t nClose = line.rfind(')');
        if (nClose == std::string::npos)
            continue;
        std::istringstream rest(line.substr(nClose + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid)
            aParents[static_cast<pid_t>(nPid)] = ppid;
    }
    ::closedir(pDir);
    return aParents;
}

} // namespace

std::vector<pid_t> Descendants(pid_t pid)
{
    const std::map<pid_t, pid_t> aParents = ParentMap();
    std::vector<pid_t> aFound;
    std::vector<pid_t> aQueue{pid};
    while (!aQueue.empty()) {
        const pid_t parent = aQueue.back();
        aQueue.pop_back();
        for (const auto &[child, ppid] : aParents) {
            if (ppid == parent) {
                aFound.push_back(child);
                aQueue.push_back(child);
            }
        }
    }
    return aFound;
}

std::string Comm(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string strName;
    std::getline(file, strName);
    return strName;
}

bool Exists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

void BecomeSubreaper()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

bool ReapAll(std::vector<pid_t> aPids, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        // A process whose parent has not yet gone is not this one's to reap: it
        // is waited for until it is reaped by someone or passed on to this one.
        std::erase_if(aPids, [](pid_t pid) {
            const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
            return r == pid || !Exists(pid);
        });
        if (aPids.empty())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int Run(const std::vector<std::string> &argv, const std::string &strInput,
        const std::vector<std::string> &aExtraEnv)
{
    // A socket rather than a pipe: a program that ends before reading its input
    // must not take this process down with SIGPIPE.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char *> aArgs;
    for (const std::string &strArg : argv)
        aArgs.push_back(const_cast<char *>(strArg.c_str()));
    aArgs.push_back(nullptr);
    pid_t pid = 0;
    std::vector<char *> aEnv; // the added entries first: a lookup finds the first
    for (const std::string &strEntry : aExtraEnv)
        aEnv.push_back(const_cast<char *>(strEntry.c_str()));
    for (char **pp = environ; *pp; ++pp)
        aEnv.push_back(*pp);
    aEnv.push_back(nullptr);
    // A session of its own: no terminal to ask on, so a program that needs an
    // answer asks its askpass program.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int nError = ::posix_spawn(&pid, aArgs[0], &actions, &attr, aArgs.data(), aEnv.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (nError == 0)
        (void)!::send(fds[1], strInput.data(), strInput.size(), MSG_NOSIGNAL);
    ::close(fds[1]);
    if (nError != 0)
        return -1;
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

} // namespace ProcessTree
