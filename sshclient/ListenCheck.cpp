/*
 * Decides whether a process tree holds a listening TCP socket on a port, working from what Linux
 * shows under /proc. ListensOn gathers the process and its descendants, reads the socket inode
 * numbers behind their open descriptors, and looks for one of them among the listening lines of
 * the kernel's TCP tables. The inode number joins the two sides, since the tables name no process.
 * Entries that cannot be read are skipped, so a failed read leads towards false. Nothing is
 * cached: each call reads /proc afresh.
 */
#include "sshclient/ListenCheck.h"

#include "sshclient/FreePort.h"

#include <charconv>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kListenState = "0A"; // TCP_LISTEN as /proc/net/tcp shows it

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> aFields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t nStart = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > nStart)
            aFields.push_back(line.substr(nStart, i - nStart));
    }
    return aFields;
}

// A file that cannot be opened gives an empty string, which the callers treat as holding no
// entries. The text is read to its end because files under /proc report a size of 0.
std::string ReadFile(const std::string &strPath)
{
    std::ifstream file(strPath);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The process and every process below it: ssh may run under a wrapper that
// starts it as a child instead of replacing itself.
std::vector<pid_t> ProcessAndDescendants(pid_t pid)
{
    std::vector<std::pair<pid_t, pid_t>> aParents; // (pid, parent)
    if (DIR *pDir = ::opendir("/proc")) {
        while (const dirent *pEntry = ::readdir(pDir)) {
            pid_t nPid = 0;
            const std::string_view name(pEntry->d_name);
            if (std::from_chars(name.data(), name.data() + name.size(), nPid).ec != std::errc())
                continue;
            // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
            const std::string strStat = ReadFile("/proc/" + std::string(name) + "/stat");
            // The last ')' ends the name even when the name holds one itself: "20 (a) b) S 10 ..."
            // leaves " S 10 ...", so the state is S and the parent 10. A process that ended since
            // readdir leaves no text and is skipped.
            const size_t nClose = strStat.rfind(')');
            if (nClose == std::string::npos)
                continue;
            std::istringstream rest(strStat.substr(nClose + 1));
            char state = 0;
            pid_t nParent = 0;
            if (rest >> state >> nParent)
                aParents.emplace_back(nPid, nParent);
        }
        ::closedir(pDir);
    }
    std::vector<pid_t> aFound{pid};
    // The list grows while it is walked, hence the index: push_back may invalidate iterators. With
    // the pairs (30, 20) and (20, 10), pid 10 gives 10, then 10 and 20, then 10, 20 and 30,
    // whatever the order of the pairs.
    for (size_t i = 0; i < aFound.size(); ++i) {
        for (const auto &[nChild, nParent] : aParents) {
            if (nParent == aFound[i])
                aFound.push_back(nChild);
        }
    }
    return aFound;
}

bool HasAny(const std::set<uint64_t> &a, const std::set<uint64_t> &b)
{
    for (uint64_t n : a) {
        if (b.count(n))
            return true;
    }
    return false;
}

} // namespace

std::set<uint64_t> ListeningInodes(std::string_view procNetText, uint16_t nPort)
{
    // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt  uid timeout
    // inode" with the local address as hex "ADDR:PORT".
    std::set<uint64_t> aInodes;
    while (!procNetText.empty()) {
        const size_t nEol = procNetText.find('\n');
        const std::string_view line = procNetText.substr(0, nEol);
        procNetText =
            nEol == std::string_view::npos ? std::string_view() : procNetText.substr(nEol + 1);
        const std::vector<std::string_view> aFields = Fields(line);
        // In "0: 0100007F:1F90 00000000:0000 0A ..." field 1 is the local address, field 3 the
        // state and field 9 the inode, so ten fields are needed. The heading line drops out here
        // too, as its field 3 is "st".
        if (aFields.size() < 10 || aFields[3] != kListenState)
            continue;
        const std::string_view local = aFields[1];
        const size_t nColon = local.rfind(':');
        if (nColon == std::string_view::npos)
            continue;
        // The port is read in base 16: "1F90" is 8080.
        unsigned nLinePort = 0;
        const std::string_view port = local.substr(nColon + 1);
        if (std::from_chars(port.data(), port.data() + port.size(), nLinePort, 16).ec !=
                std::errc() ||
            nLinePort != nPort)
            continue;
        uint64_t nInode = 0;
        const std::string_view inode = aFields[9];
        if (std::from_chars(inode.data(), inode.data() + inode.size(), nInode).ec == std::errc())
            aInodes.insert(nInode);
    }
    return aInodes;
}

std::set<uint64_t> SocketInodes(pid_t pid)
{
    std::set<uint64_t> aInodes;
    const std::string strDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *pDir = ::opendir(strDir.c_str());
    if (!pDir)
        return aInodes;
    while (const dirent *pEntry = ::readdir(pDir)) {
        char target[64];
        const std::string strLink = strDir + '/' + pEntry->d_name;
        const ssize_t n = ::readlink(strLink.c_str(), target, sizeof target - 1);
        // readlink writes no terminating null, so only n bounds the text. The entries "." and ".."
        // are no links and fail here.
        if (n <= 0)
            continue;
        const std::string_view link(target, size_t(n));
        constexpr std::string_view kPrefix = "socket:[";
        if (link.substr(0, kPrefix.size()) != kPrefix || link.back() != ']')
            continue;
        uint64_t nInode = 0;
        // "socket:[12345]" has 14 characters; without the 8 of the prefix and the closing bracket,
        // 5 digits remain. The check above ensures that the length cannot go below zero.
        const std::string_view digits =
            link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), nInode).ec == std::errc())
            aInodes.insert(nInode);
    }
    ::closedir(pDir);
    return aInodes;
}

bool ListensOn(pid_t pid, uint16_t nPort, unsigned nFamilies)
{
    // Without this test a call with no family would skip both checks below and return true.
    if (nPort == 0 || nFamilies == 0)
        return false;
    std::set<uint64_t> aHeld;
    for (pid_t nPid : ProcessAndDescendants(pid))
        aHeld.merge(SocketInodes(nPid));
    // Each requested family needs a match in its own table; a socket found for IPv4 does not
    // answer for IPv6. This is one look without waiting, so a socket bound a moment later still
    // gives false.
    if ((nFamilies & kFamilyV4) &&
        !HasAny(ListeningInodes(ReadFile("/proc/net/tcp"), nPort), aHeld))
        return false;
    if ((nFamilies & kFamilyV6) &&
        !HasAny(ListeningInodes(ReadFile("/proc/net/tcp6"), nPort), aHeld))
        return false;
    return true;
}
