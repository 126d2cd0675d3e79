#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the adapter learns from ssh itself before a connection: its version
// (ssh -V) and the account it will log in as (ssh -G).

// "OpenSSH_9.2p1 Debian-2+deb12u10, OpenSSL ..." as ssh -V prints it.
struct COpenSshVersion
{
    bool bKnown = false; // no "OpenSSH_<major>.<minor>" was found
    int nMajor = 0;
    int nMinor = 0;

    bool IsAtLeast(int nWantMajor, int nWantMinor) const
    {
        return bKnown && (nMajor > nWantMajor || (nMajor == nWantMajor && nMinor >= nWantMinor));
    }
};
COpenSshVersion ParseSshVersion(std::string_view text);

// OpenSSH 8.5 is the first to put "(<user>@<host>) " before a server's
// keyboard-interactive questions; before it they cannot be told from its own.
inline bool NamesAccountInServerQuestions(const COpenSshVersion &version)
{
    return version.IsAtLeast(8, 5);
}

// The settings of ssh -G that name the account in ssh's questions.
struct CResolvedAccount
{
    std::string strUser;
    std::string strHostName;
    std::string strHostKeyAlias; // empty when none is set
};
// Nothing when the output names no user or no host name.
std::optional<CResolvedAccount> ParseSshGAccount(std::string_view text);
