#pragma once

#include <string>

// The account "vtest" with a fresh random password, for password logins to the
// loopback sshd; only root can make it. Tests that use it run one at a time (a
// lock file under /run), since they share the account. When the account did
// not exist it is made (no home, shell /bin/sh) and removed again at the end;
// an account that existed before keeps living, with its password locked again.
class CTestUser
{
public:
    static constexpr const char *kName = "vtest";

    CTestUser() = default;
    ~CTestUser() { Release(); }
    CTestUser(const CTestUser &) = delete;
    CTestUser &operator=(const CTestUser &) = delete;

    // Why the account cannot be used here ("" when it can).
    static std::string Unavailable();

    // Takes the lock and sets a new password; false with the reason.
    bool Acquire(std::string *pstrWhy);
    void Release();

    const std::string &Password() const { return m_strPassword; }

private:
    int m_fdLock = -1;
    bool m_bCreated = false;
    std::string m_strPassword;
};
