#pragma once

#include <string>

// An account ("vtest" unless named otherwise) with a fresh random password, for
// password logins to the loopback sshd; only root can make it. Tests that use
// one account run one at a time (a lock file under /run per account), since
// they share it; a test that needs both takes kName before kJumpName. When the
// account did not exist it is made (no home, shell /bin/sh) and removed again
// at the end; an account that existed before keeps living, with its password
// locked again.
class CTestUser
{
public:
    static constexpr const char *kName = "vtest";
    // A second account, for the jump host in front of the server.
    static constexpr const char *kJumpName = "vjump";

    explicit CTestUser(std::string strName = kName) : m_strName(std::move(strName)) {}
    ~CTestUser() { Release(); }
    CTestUser(const CTestUser &) = delete;
    CTestUser &operator=(const CTestUser &) = delete;

    // Why the account cannot be used here ("" when it can).
    static std::string Unavailable();

    // Takes the lock and sets a new password; false with the reason.
    bool Acquire(std::string *pstrWhy);
    void Release();

    const std::string &Password() const { return m_strPassword; }
    const std::string &Name() const { return m_strName; }

private:
    std::string m_strName;
    int m_fdLock = -1;
    bool m_bCreated = false;
    std::string m_strPassword;
};
