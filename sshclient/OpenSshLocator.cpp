/*
 * Finds the ssh program to run, either from an explicit override or by walking a PATH-like list.
 * Each candidate passes two tests: IsExecutableFile, and SameFile against the adapter's own path,
 * which SelfExecutable can supply. An override that fails a test ends the search with an error
 * instead of falling back to the list.
 */
#include "sshclient/OpenSshLocator.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsExecutableFile(const std::string &strPath)
{
    struct stat st
    {
    };
    // stat follows symbolic links, so a link to a program passes. The regular file test is needed
    // because X_OK also succeeds on folders that may be searched.
    return ::stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(strPath.c_str(), X_OK) == 0;
}

} // namespace

std::string SelfExecutable()
{
    // With a null buffer realpath allocates the result, which must be freed here.
    char *pszPath = ::realpath("/proc/self/exe", nullptr);
    if (!pszPath)
        return {};
    std::string strPath(pszPath);
    std::free(pszPath);
    return strPath;
}

bool SameFile(const std::string &strA, const std::string &strB)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    // An inode number is unique only within its device, so both are compared. Links to one file
    // match although the paths differ; a path that cannot be read matches nothing.
    return ::stat(strA.c_str(), &a) == 0 && ::stat(strB.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::optional<std::string> FindOpenSsh(const char *pszOverride, const char *pszPath,
                                       const std::string &strSelf, std::string *pstrError)
{
    if (pszOverride && *pszOverride) {
        const std::string strPath(pszOverride);
        if (SameFile(strPath, strSelf)) {
            *pstrError = "VELMORA_OPENSSH names velmora-ssh itself (" + strPath +
                         "); it must name OpenSSH's ssh";
            return std::nullopt;
        }
        if (!IsExecutableFile(strPath)) {
            *pstrError = "VELMORA_OPENSSH (" + strPath + ") is not an executable file";
            return std::nullopt;
        }
        return strPath;
    }
    std::string_view path = pszPath ? pszPath : "";
    while (!path.empty()) {
        const size_t nColon = path.find(':');
        const std::string_view dir = path.substr(0, nColon);
        // "/usr/bin::/bin" yields "/usr/bin", "" and "/bin"; the empty one is skipped below. The
        // rest is cut off before any continue, so the loop always advances.
        path = nColon == std::string_view::npos ? std::string_view() : path.substr(nColon + 1);
        // Only absolute folders: "" and relative ones would depend on where the
        // program that started the adapter happened to be.
        if (dir.empty() || dir.front() != '/')
            continue;
        const std::string strCandidate = std::string(dir) + "/ssh";
        if (IsExecutableFile(strCandidate) && !SameFile(strCandidate, strSelf))
            return strCandidate;
    }
    *pstrError = "OpenSSH's ssh was not found on PATH; install it or name it in VELMORA_OPENSSH";
    return std::nullopt;
}
