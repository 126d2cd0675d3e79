/*
 * Turns the user's and the system's configuration into filtered files in the private folder. Copy
 * and Resolve call each other: Copy filters one file and hands each Include pattern to Resolve,
 * which expands it and copies the matches, so that the filter can name the copies instead of the
 * originals. An empty path from Copy means the file was passed over. The copy number and the notes
 * are shared by the whole recursion.
 */
#include "sshclient/UserConfigCopy.h"

#include "sshclient/UserConfigFilter.h"
#include "sshclient/WholeFile.h"

#include <cerrno>
#include <cstring>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ssh's own limit on nested Include lines.
constexpr int kMaxDepth = 16;
// A pattern that matches more than this is not a configuration folder.
constexpr size_t kMaxMatches = 256;
constexpr const char *kSystemFile = "/etc/ssh/ssh_config";

} // namespace

// The string is copied at once, since getpwuid returns static storage that a later call may
// overwrite.
std::string CUserConfigCopy::AccountHome()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string();
}

std::vector<std::string> CUserConfigCopy::CopyAll(const char *pszUserFile,
                                                  const char *pszSystemFile)
{
    std::vector<std::string> aFiles;
    // Null and empty both count as not set. With no home known there is no default path either,
    // and "none" skips the user's file.
    const std::string strUser =
        pszUserFile && *pszUserFile
            ? std::string(pszUserFile)
            : (m_strHome.empty() ? std::string("none") : m_strHome + "/.ssh/config");
    const std::string strSystem =
        pszSystemFile && *pszSystemFile ? std::string(pszSystemFile) : std::string(kSystemFile);
    if (strUser != "none") {
        if (std::string strCopy = Copy(strUser, m_strHome + "/.ssh", true, 0); !strCopy.empty())
            aFiles.push_back(std::move(strCopy));
    }
    if (strSystem != "none") {
        if (std::string strCopy = Copy(strSystem, "/etc/ssh", false, 0); !strCopy.empty())
            aFiles.push_back(std::move(strCopy));
    }
    return aFiles;
}

std::string CUserConfigCopy::Copy(const std::string &strPath, const std::string &strBase,
                                  bool bUserFile, int nDepth)
{
    struct stat st
    {
    };
    if (::stat(strPath.c_str(), &st) != 0)
        return {}; // ssh passes over a missing file
    // ssh refuses a user file that others could have written; here it is
    // passed over with a word, so that a login without it still has a chance.
    if (bUserFile && ((st.st_uid != ::getuid() && st.st_uid != 0) || (st.st_mode & 022))) {
        // Reached when the owner is neither this account nor root, or when group or others may
        // write: mode 0644 passes, 0664 does not.
        m_aNotes.push_back("velmora-ssh: " + strPath + " is not read: bad owner or permissions\n");
        return {};
    }
    std::string text;
    // The type is tested first, so a folder that a pattern happens to match is noted and not read.
    if (!S_ISREG(st.st_mode) || !ReadWholeFile(strPath, text)) {
        m_aNotes.push_back("velmora-ssh: cannot read " + strPath + "\n");
        return {};
    }
    const std::string strFiltered = FilterUserConfig(text, [&](const std::string &strPattern) {
        return Resolve(strPattern, strBase, bUserFile, nDepth + 1);
    });
    // The number is taken after filtering, when the included files already have theirs: a file
    // with one readable Include becomes user-config-1 and the included one user-config-0. A file
    // included twice gets two copies under different names.
    const std::string strName = "user-config-" + std::to_string(m_nCopies++);
    if (!m_dir.WriteFile(strName, strFiltered)) {
        m_aNotes.push_back("velmora-ssh: cannot write " + m_dir.File(strName) + ": " +
                           std::strerror(errno) + "\n");
        return {};
    }
    return m_dir.File(strName);
}

std::vector<std::string> CUserConfigCopy::Resolve(const std::string &strPattern,
                                                  const std::string &strBase, bool bUserFile,
                                                  int nDepth)
{
    // The two top files have depth 0, so files down to depth 16 are copied. This also ends the
    // recursion when a file includes itself.
    if (nDepth > kMaxDepth) {
        m_aNotes.push_back("velmora-ssh: Include nested too deeply at \"" + strPattern +
                           "\"; passed over\n");
        return {};
    }
    std::string strFull = strPattern;
    if (bUserFile && (strFull == "~" || strFull.starts_with("~/")))
        strFull = m_strHome + strFull.substr(1);
    else if (!strFull.starts_with("/") && !strFull.starts_with("~"))
        strFull = strBase + "/" + strFull;
    glob_t found{};
    std::vector<std::string> aCopies;
    const int nFlags = bUserFile && strFull.starts_with("~") ? GLOB_TILDE : 0;
    // A pattern without a match makes glob return an error code, which simply gives an empty list
    // and no note.
    if (::glob(strFull.c_str(), nFlags, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc && i < kMaxMatches; ++i) {
            if (std::string strCopy = Copy(found.gl_pathv[i], strBase, bUserFile, nDepth);
                !strCopy.empty())
                aCopies.push_back(std::move(strCopy));
        }
    }
    ::globfree(&found);
    return aCopies;
}
