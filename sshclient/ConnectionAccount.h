#pragma once

#include <string>
#include <string_view>
#include <vector>

// The account a question of ssh names: the user and host that ssh writes in
// its own words ("joe@bank's password: ", "(joe@bank) ..."). The host is as
// ssh wrote it: a name, an address, or a host-key alias ("[bank]:2222").
struct CNamedAccount
{
    std::string strUser;
    std::string strHost;
};

// The connection one run of velmora-ssh makes, as its questions name it: the
// user it logs in as, and every name that stands for its host in ssh's words:
// the server's own name, the name ssh resolves it to (a HostName or a
// canonicalised name of the user's configuration), and a host-key alias.
// A jump host or a proxy's ssh asks in the same run, under another account.
class CConnectionAccount
{
public:
    CConnectionAccount() = default;
    CConnectionAccount(std::string strUser, std::vector<std::string> aHosts);

    // Users compare exactly ("Joe" and "joe" are two accounts); host names
    // without letter case; IPv6 literals as addresses, with or without brackets.
    bool Owns(const CNamedAccount &account) const;
    // Whether two named accounts are the same, by the same rule.
    static bool Same(const CNamedAccount &a, const CNamedAccount &b);

    const std::string &User() const { return m_strUser; }
    const std::vector<std::string> &Hosts() const { return m_aHosts; }
    // Adds a host name unless an equal one is there, or it is empty.
    void AddHost(std::string_view host);

    // The hosts as one blank-separated value (host names hold no blanks), and back.
    std::string HostsValue() const;
    static std::vector<std::string> ParseHostsValue(std::string_view value);

private:
    std::string m_strUser;
    std::vector<std::string> m_aHosts;
};

// Whether two host names stand for the same host in ssh's words.
bool SameHostName(std::string_view a, std::string_view b);
