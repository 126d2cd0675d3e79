#pragma once

#include "sshclient/PrivateDir.h"

#include <string>
#include <vector>

// Filtered copies (see FilterUserConfig) of the user's and the system's ssh
// configuration, and of every file they include, in the adapter's private
// folder. Include patterns resolve as ssh resolves them: "~" is the account's
// home from the password database, a relative name lies in ~/.ssh for the user's
// files and in /etc/ssh for the system's, globs expand in lexical order.
class CUserConfigCopy
{
public:
    CUserConfigCopy(CPrivateDir &dir, std::string strHome)
        : m_dir(dir), m_strHome(std::move(strHome))
    {
    }

    // The files to read after Velmora's lines, in order. The user's file is
    // $VELMORA_SSH_USER_CONFIG when set, else ~/.ssh/config; the system file
    // is $VELMORA_SSH_SYSTEM_CONFIG when set, else /etc/ssh/ssh_config; the
    // value "none" stands for no file.
    std::vector<std::string> CopyAll(const char *pszUserFile, const char *pszSystemFile);

    // Console lines (each ending in "\n") about files that were passed over.
    const std::vector<std::string> &Notes() const { return m_aNotes; }

    // The account's home from the password database ("" when it has none).
    static std::string AccountHome();

private:
    std::string Copy(const std::string &strPath, const std::string &strBase, bool bUserFile,
                     int nDepth);
    std::vector<std::string> Resolve(const std::string &strPattern, const std::string &strBase,
                                     bool bUserFile, int nDepth);

    CPrivateDir &m_dir;
    std::string m_strHome;
    int m_nCopies = 0;
    std::vector<std::string> m_aNotes;
};
