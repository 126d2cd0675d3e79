#include "platform/ProcFiles.h"

#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

struct CDirCloser
{
    void operator()(DIR *pDir) const { ::closedir(pDir); }
};
using DirPtr = std::unique_ptr<DIR, CDirCloser>;

// The pid a /proc entry names; 0 for the entries that are not processes.
pid_t EntryPid(const dirent *pEntry)
{
    pid_t pid = 0;
    if (!ProcFiles::ParseNumber(std::string_view(pEntry->d_name), pid, 10) || pid <= 0)
        return 0;
    return pid;
}

// Every process's parent. The children of a process may be listed before it,
// so the tree is only known once all are read.
std::unordered_map<pid_t, std::vector<pid_t>> ReadChildren(DIR *pProc)
{
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    while (const dirent *pEntry = ::readdir(pProc)) {
        const pid_t pid = EntryPid(pEntry);
        if (pid == 0)
            continue;
        const std::string strPath = std::string(pEntry->d_name) + "/stat";
        pid_t pidParent = 0;
        if (ProcFiles::ParseParent(ProcFiles::ReadSmallFile(::dirfd(pProc), strPath.c_str(), 4096),
                                   pidParent))
            children[pidParent].push_back(pid);
    }
    return children;
}

} // namespace

std::string ProcFiles::ReadSmallFile(int dirFd, const char *pszName, size_t nMax)
{
    const CUniqueFd fd(::openat(dirFd, pszName, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.IsValid())
        return text;
    text.resize(nMax);
    size_t nHave = 0;
    while (nHave < nMax) {
        const ssize_t n = ::read(fd.Get(), text.data() + nHave, nMax - nHave);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nHave += size_t(n);
    }
    text.resize(nHave);
    return text;
}

bool ProcFiles::ParseParent(std::string_view stat, pid_t &pidParent)
{
    // The name may hold blanks and parentheses of its own choosing, so the
    // fields start after the last ')'.
    const size_t nClose = stat.rfind(')');
    if (nClose == std::string_view::npos)
        return false;
    std::string_view rest = stat.substr(nClose + 1);
    // " S 1234 ...": a blank, the one-letter state, a blank, the parent.
    if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ')
        return false;
    rest.remove_prefix(3);
    return ParseNumber(rest.substr(0, rest.find(' ')), pidParent, 10);
}

uint64_t ProcFiles::SocketInode(std::string_view link)
{
    constexpr std::string_view kPrefix = "socket:[";
    if (link.size() < kPrefix.size() + 2 || link.substr(0, kPrefix.size()) != kPrefix ||
        link.back() != ']')
        return 0;
    uint64_t nInode = 0;
    return ParseNumber(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1), nInode, 10)
               ? nInode
               : 0;
}

bool ProcFiles::ForEachSocketInode(int pidDirFd, const std::function<void(uint64_t)> &onInode)
{
    CUniqueFd fdDir(::openat(pidDirFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const DirPtr fds(fdDir.IsValid() ? ::fdopendir(fdDir.Get()) : nullptr);
    if (!fds)
        return false;
    fdDir.Release(); // the DIR owns it now
    while (const dirent *pFd = ::readdir(fds.get())) {
        char szLink[64];
        const ssize_t n = ::readlinkat(::dirfd(fds.get()), pFd->d_name, szLink, sizeof szLink);
        if (n <= 0 || size_t(n) >= sizeof szLink)
            continue; // ".", "..", closed meanwhile, or not a socket
        const uint64_t nInode = SocketInode(std::string_view(szLink, size_t(n)));
        if (nInode != 0)
            onInode(nInode);
    }
    return true;
}

namespace {

// The socket inodes of pidRoot's tree, by the children read in one pass.
std::unordered_set<uint64_t>
TreeSocketInodes(DIR *proc, pid_t pidRoot,
                 const std::unordered_map<pid_t, std::vector<pid_t>> &children)
{
    // The tree, each process with the parent it had in the first pass.
    std::vector<std::pair<pid_t, pid_t>> aTree{{pidRoot, 0}};
    std::unordered_set<pid_t> seen{pidRoot};
    for (size_t i = 0; i < aTree.size(); ++i) {
        const auto it = children.find(aTree[i].first);
        if (it == children.end())
            continue;
        for (const pid_t pidChild : it->second) {
            // A parent chain read across pid reuse could loop.
            if (seen.insert(pidChild).second)
                aTree.emplace_back(pidChild, aTree[i].first);
        }
    }
    std::unordered_set<uint64_t> found;
    for (const auto &[pid, pidParent] : aTree) {
        const std::string strPid = std::to_string(pid);
        const CUniqueFd pidDir(
            ::openat(::dirfd(proc), strPid.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!pidDir.IsValid())
            continue; // ended since the first pass
        // Everything of one process is read through one folder descriptor;
        // a pid that ended and came back for another process since the
        // first pass shows by its parent.
        pid_t pidParentNow = 0;
        if (pid != pidRoot &&
            (!ProcFiles::ParseParent(ProcFiles::ReadSmallFile(pidDir.Get(), "stat", 4096),
                                     pidParentNow) ||
             pidParentNow != pidParent))
            continue;
        ProcFiles::ForEachSocketInode(pidDir.Get(), [&](uint64_t nInode) { found.insert(nInode); });
    }
    return found;
}

} // namespace

bool ProcFiles::ReadTreeSocketInodes(pid_t pidRoot, std::unordered_set<uint64_t> &aInodes)
{
    std::vector<std::unordered_set<uint64_t>> aFound;
    if (pidRoot <= 0 || !ReadTreesSocketInodes({pidRoot}, aFound))
        return false;
    aInodes.merge(aFound.front());
    return true;
}

bool ProcFiles::ReadTreesSocketInodes(const std::vector<pid_t> &aRoots,
                                      std::vector<std::unordered_set<uint64_t>> &aInodes)
{
    try {
        const DirPtr proc(::opendir("/proc"));
        if (!proc)
            return false;
        const std::unordered_map<pid_t, std::vector<pid_t>> children = ReadChildren(proc.get());
        std::vector<std::unordered_set<uint64_t>> aFound(aRoots.size());
        for (size_t i = 0; i < aRoots.size(); ++i) {
            if (aRoots[i] > 0)
                aFound[i] = TreeSocketInodes(proc.get(), aRoots[i], children);
        }
        aInodes.swap(aFound);
    } catch (...) {
        return false;
    }
    return true;
}
