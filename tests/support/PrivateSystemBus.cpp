/*
 * Runs a dbus-daemon of its own for a test, with configuration, socket and log in a fresh
 * temporary directory. Start writes the configuration, spawns the daemon and waits on a pipe until
 * the daemon prints its address, which shows that it listens. The process id, directory and
 * address are the shared state; Stop clears them and copes with any stage Start has reached, so
 * the failure paths after the directory is made go through it.
 */
#include "support/PrivateSystemBus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program; it hands the test's environment on to
// the daemon.
extern char **environ;

namespace {

const char *const DAEMON = "/usr/bin/dbus-daemon";
// The daemon needs a moment to start; a loaded machine shared by several
// builds may need many.
const int START_TIMEOUT_MS = 20000;
// How long Stop waits after SIGTERM before it turns to SIGKILL.
const int STOP_TIMEOUT_MS = 5000;
// The descriptor the daemon prints its address to.
const int ADDRESS_FD = 3;

// An empty TMPDIR counts as unset; otherwise the directory would be created directly under the
// root.
std::string TempBase()
{
    const char *pszTmp = std::getenv("TMPDIR");
    return pszTmp && *pszTmp ? pszTmp : "/tmp";
}

// The monotonic clock keeps deadlines steady when the system time is changed. 2 s and 500000000 ns
// give 2500.
int64_t NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

// An empty result means that the daemon can be run; otherwise it is the reason why not.
std::string CPrivateSystemBus::Unavailable()
{
    if (::access(DAEMON, X_OK) != 0)
        return std::string(DAEMON) + " is missing (Debian package dbus)";
    return "";
}

bool CPrivateSystemBus::Start(std::string *pstrWhy)
{
    // A repeated Start ends the previous daemon first, so its process and directory are not lost
    // when the members are overwritten.
    Stop();
    if (const std::string strWhy = Unavailable(); !strWhy.empty()) {
        *pstrWhy = strWhy;
        return false;
    }
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real path afterwards.
    std::string strTemplate = TempBase() + "/velmora-bus-XXXXXX";
    if (!::mkdtemp(strTemplate.data())) {
        *pstrWhy = "mkdtemp: " + std::string(std::strerror(errno));
        return false;
    }
    // Set only once the directory exists, because Stop deletes whatever this names.
    m_strDir = strTemplate;
    const std::string strConfig = m_strDir + "/bus.conf";
    if (!WriteConfig(strConfig, pstrWhy)) {
        Stop();
        return false;
    }

    int aPipe[2];
    if (::pipe2(aPipe, O_CLOEXEC) != 0) {
        *pstrWhy = "pipe: " + std::string(std::strerror(errno));
        Stop();
        return false;
    }
    const std::string strLog = m_strDir + "/daemon.log";
    posix_spawn_file_actions_t actions;
    // The child carries these actions out in the order they are added. Its error output goes to
    // the log that LogTail quotes.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // dup2 leaves the copy open across exec; the pipe's own ends close there.
    posix_spawn_file_actions_adddup2(&actions, aPipe[1], ADDRESS_FD);
    // Both strings are named variables because the argument array points into them until the spawn
    // is done.
    const std::string strConfigArg = "--config-file=" + strConfig;
    const std::string strAddressArg = "--print-address=" + std::to_string(ADDRESS_FD);
    // With --nofork the daemon stays the direct child, so m_pid remains the process that Stop
    // signals and waits for. The null pointer ends the list.
    std::vector<char *> aArgs = {const_cast<char *>(DAEMON), const_cast<char *>("--nofork"),
                                 const_cast<char *>(strAddressArg.c_str()),
                                 const_cast<char *>(strConfigArg.c_str()), nullptr};
    const int nSpawn = ::posix_spawn(&m_pid, DAEMON, &actions, nullptr, aArgs.data(), environ);
    // The parent's write end must be closed before ReadAddress: while it is open, a daemon that
    // died would not show as the end of the pipe.
    posix_spawn_file_actions_destroy(&actions);
    ::close(aPipe[1]);
    // posix_spawn returns the error number instead of setting errno. The id is reset because its
    // value is unspecified after a failure and Stop would signal it.
    if (nSpawn != 0) {
        m_pid = -1;
        ::close(aPipe[0]);
        *pstrWhy = "cannot start dbus-daemon: " + std::string(std::strerror(nSpawn));
        Stop();
        return false;
    }
    const bool bRead = ReadAddress(aPipe[0], pstrWhy);
    ::close(aPipe[0]);
    // The log is read before Stop, which deletes it with the directory.
    if (!bRead) {
        *pstrWhy += LogTail();
        Stop();
        return false;
    }
    return true;
}

// The policy lets every connection own any name and send to any other, so a test can put its own
// services on the bus.
bool CPrivateSystemBus::WriteConfig(const std::string &strConfig, std::string *pstrWhy) const
{
    std::ofstream out(strConfig);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <listen>unix:path="
        << m_strDir
        << "/bus</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    // Closing first flushes the buffer, so the check below also catches a failed write such as one
    // on a full disk.
    out.close();
    if (!out) {
        *pstrWhy = "cannot write " + strConfig;
        return false;
    }
    return true;
}

bool CPrivateSystemBus::ReadAddress(int fd, std::string *pstrWhy)
{
    // The daemon writes its address and a newline once it listens; an end of
    // the pipe before that means it died.
    std::string strLine;
    const int64_t nDeadline = NowMs() + START_TIMEOUT_MS;
    while (strLine.find('\n') == std::string::npos) {
        // Recomputed each round against one deadline, so partial reads and signals don't extend
        // the total: after 3000 ms, poll waits at most 17000 more.
        const int64_t nLeft = nDeadline - NowMs();
        if (nLeft <= 0) {
            *pstrWhy = "dbus-daemon printed no address in time";
            return false;
        }
        pollfd pfd{fd, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, int(nLeft));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady < 0) {
            *pstrWhy = "poll: " + std::string(std::strerror(errno));
            return false;
        }
        // poll ran out of time; the check at the top of the loop then reports it.
        if (nReady == 0)
            continue;
        char aBuf[512];
        const ssize_t n = ::read(fd, aBuf, sizeof aBuf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the pipe, when no process holds the write end any more; other read
        // errors share the message.
        if (n <= 0) {
            *pstrWhy = "dbus-daemon ended before it printed its address";
            return false;
        }
        strLine.append(aBuf, size_t(n));
    }
    m_strAddress = strLine.substr(0, strLine.find('\n'));
    if (m_strAddress.empty()) {
        *pstrWhy = "dbus-daemon printed an empty address";
        return false;
    }
    return true;
}

// Quotes the first 400 characters of the daemon's log; a log that is missing or empty adds nothing
// to the message.
std::string CPrivateSystemBus::LogTail() const
{
    std::ifstream in(m_strDir + "/daemon.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string str = text.str();
    return str.empty() ? "" : " (dbus-daemon: " + str.substr(0, 400) + ")";
}

void CPrivateSystemBus::Stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const int64_t nDeadline = NowMs() + STOP_TIMEOUT_MS;
        pid_t done = 0;
        // Looks every 10 ms whether the child has ended. waitpid also reaps it, so no zombie stays
        // behind; an error result ends the loop as well.
        while ((done = ::waitpid(m_pid, nullptr, WNOHANG)) == 0 && NowMs() < nDeadline)
            ::usleep(10000);
        if (done == 0) { // it would not end: no daemon is left behind
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    m_strAddress.clear();
    if (!m_strDir.empty()) {
        // Removal comes after the daemon's end, since its socket and log lie in there. With the
        // error code, a failure to delete is ignored rather than thrown.
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
        m_strDir.clear();
    }
}
