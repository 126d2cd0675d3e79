#pragma once

#include <QByteArray>

#include <optional>

// The user@host that names the account a prompt asks for: "joe@bank's
// password: " and "(joe@bank) Password:" as ssh words them. ssh writes its own
// user@host before any words of the server, so the first "@" of a prompt
// decides: when that "@" does not stand between a whole user and a whole host
// ("x.joe@bank", "joe@bank@other", "joe@bank:22"), the prompt names no account
// at all, and no later "@" is looked at. Only then can a server's own words
// ("Enter the password for joe@bank") never pose as another account.
class CUserAtHost
{
public:
    // The user@host of text, or nothing. Linear in the length of text.
    static std::optional<CUserAtHost> Parse(const QByteArray &text);

    // The same account: users equal exactly ("Joe" and "joe" are two accounts
    // on most systems), hosts equal with letters compared without case; IPv6
    // literals compare as addresses, with or without brackets.
    bool SameAccount(const CUserAtHost &other) const;

    const QByteArray &User() const { return m_user; }
    const QByteArray &Host() const { return m_host; }

private:
    CUserAtHost(QByteArray user, QByteArray host) : m_user(std::move(user)), m_host(std::move(host))
    {
    }

    QByteArray m_user;
    QByteArray m_host; // an IPv6 literal without its brackets
};
