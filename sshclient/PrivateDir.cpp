/*
 * Makes a private folder with a random name, keeps it locked while in use, and clears away folders
 * left by dead processes. Create makes and locks the folder, File and WriteFile record the names
 * placed in it, and Remove deletes those names and then the folder. RemoveAbandoned meets folders
 * whose names were recorded by other processes, so it goes by file name patterns, owner and lock
 * instead. The lock belongs to the open descriptor, so the kernel drops it even when the process
 * is killed.
 */
#include "sshclient/PrivateDir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::string_view kPrefix = "velmora-ssh-";
// Every file an adapter puts into its folder.
constexpr const char *kFileNames[] = {"config", "tries"};
// The copies of the user's and the system's configuration: the prefix and a number.
constexpr std::string_view kCopyPrefix = "user-config-";
// Another adapter holds a folder's lock only for a look into it.
constexpr int kLockWaitMs = 2000;

bool LockFolder(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    // LOCK_NB with a short sleep ends the wait after about 2 seconds, where a blocking flock could
    // wait without limit. An error other than a held lock or an interrupting signal ends it at
    // once.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool HasEntries(int fdDir)
{
    // closedir closes the descriptor that fdopendir was given, so it gets a duplicate and fdDir
    // stays open. Both share one lock, which closing the duplicate does not release.
    DIR *pDir = ::fdopendir(::fcntl(fdDir, F_DUPFD_CLOEXEC, 0));
    if (!pDir)
        return true; // unknown: taken as in use
    bool bEntries = false;
    while (const dirent *pEntry = ::readdir(pDir)) {
        if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0) {
            bEntries = true;
            break;
        }
    }
    ::closedir(pDir);
    return bEntries;
}

// One entry of the temporary folder: removed when it is a folder of this user
// that an adapter filled and no adapter holds any more.
bool IsAdapterFile(std::string_view name)
{
    // A file whose name matches neither rule here keeps an abandoned folder in place, since a
    // folder that is not empty cannot be removed. New kinds of files must therefore be added to
    // these rules.
    if (std::find_if(std::begin(kFileNames), std::end(kFileNames), [name](const char *pszFile) {
            return name == pszFile;
        }) != std::end(kFileNames))
        return true;
    if (!name.starts_with(kCopyPrefix) || name.size() == kCopyPrefix.size())
        return false;
    // "user-config-12" leaves "12" and matches; "user-config-1a" does not.
    name.remove_prefix(kCopyPrefix.size());
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names in the folder that an adapter writes; anything else stays.
std::vector<std::string> AdapterFiles(int fdDir)
{
    std::vector<std::string> aNames;
    DIR *pDir = ::fdopendir(::fcntl(fdDir, F_DUPFD_CLOEXEC, 0));
    if (!pDir)
        return aNames;
    // The copy shares its reading position with fdDir, which a look may have moved.
    ::rewinddir(pDir);
    while (const dirent *pEntry = ::readdir(pDir)) {
        if (IsAdapterFile(pEntry->d_name))
            aNames.emplace_back(pEntry->d_name);
    }
    ::closedir(pDir);
    return aNames;
}

void RemoveIfAbandoned(int fdParent, const char *pszName)
{
    // O_NOFOLLOW refuses a symbolic link under a matching name. Owner, lock and file removal then
    // all go through this descriptor, so they concern the same folder even if the name changes
    // meanwhile.
    CUniqueFd fd(::openat(fdParent, pszName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st
    {
    };
    // The lock must be taken before looking for entries: an adapter writes files only after
    // locking, so a folder that is both free and filled has lost its owner.
    if (!fd.IsValid() || ::fstat(fd.Get(), &st) != 0 || st.st_uid != ::geteuid() ||
        ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || !HasEntries(fd.Get()))
        return;
    for (const std::string &strFile : AdapterFiles(fd.Get()))
        ::unlinkat(fd.Get(), strFile.c_str(), 0);
    ::unlinkat(fdParent, pszName, AT_REMOVEDIR); // fails when anything else is in it
}

} // namespace

bool CPrivateDir::Create(const std::string &strParent)
{
    // An object holds one folder at a time, so an earlier one goes first.
    Remove();
    std::string strTemplate = strParent + "/" + std::string(kPrefix) + "XXXXXX";
    if (!::mkdtemp(strTemplate.data())) // mode 0700
        return false;
    // O_CLOEXEC keeps the descriptor out of started programs; a child that inherited it would keep
    // the lock alive after the adapter's end.
    CUniqueFd fd(::open(strTemplate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsValid() || !LockFolder(fd.Get())) {
        // rmdir may overwrite errno, from which the caller learns the reason.
        const int nError = errno;
        ::rmdir(strTemplate.c_str());
        errno = nError;
        return false;
    }
    m_strPath = strTemplate;
    m_fdLock = std::move(fd);
    return true;
}

std::string CPrivateDir::File(const std::string &strName)
{
    // The name is recorded once and before the file exists, so Remove also deletes a file whose
    // writing stopped halfway.
    if (std::find(m_aNames.begin(), m_aNames.end(), strName) == m_aNames.end())
        m_aNames.push_back(strName);
    return m_strPath + '/' + strName;
}

bool CPrivateDir::WriteFile(const std::string &strName, std::string_view text)
{
    // O_EXCL makes a second write to the same name fail instead of replacing the file.
    CUniqueFd fd(::open(File(strName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.IsValid())
        return false;
    while (!text.empty()) {
        const ssize_t n = ::write(fd.Get(), text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(size_t(n));
    }
    // close can report a late write error, so its result counts too.
    return ::close(fd.Release()) == 0;
}

void CPrivateDir::Remove()
{
    if (m_strPath.empty())
        return;
    // The folder is deleted while its lock is still held; if the lock went first, another process
    // could take the half-emptied folder for abandoned.
    for (const std::string &strName : m_aNames)
        ::unlink((m_strPath + '/' + strName).c_str());
    ::rmdir(m_strPath.c_str());
    m_strPath.clear();
    m_aNames.clear();
    m_fdLock.Reset();
}

void CPrivateDir::RemoveAbandoned(const std::string &strParent)
{
    CUniqueFd fdParent(::open(strParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fdParent.IsValid())
        return;
    DIR *pDir = ::fdopendir(::fcntl(fdParent.Get(), F_DUPFD_CLOEXEC, 0));
    if (!pDir)
        return;
    std::vector<std::string> aNames;
    while (const dirent *pEntry = ::readdir(pDir)) {
        const std::string_view name(pEntry->d_name);
        // mkdtemp fills in six characters, so a full name has 12 + 6 = 18, as in
        // "velmora-ssh-a1B2c3".
        if (name.size() == kPrefix.size() + 6 && name.starts_with(kPrefix))
            aNames.emplace_back(name);
    }
    ::closedir(pDir);
    // Removal waits until the listing is complete, so the folder does not change under readdir.
    for (const std::string &strName : aNames)
        RemoveIfAbandoned(fdParent.Get(), strName.c_str());
}

std::string CPrivateDir::TempDir()
{
    const char *pszTemp = std::getenv("TMPDIR");
    return pszTemp && pszTemp[0] == '/' ? std::string(pszTemp) : std::string("/tmp");
}
