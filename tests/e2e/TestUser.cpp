/*
 * Lends a test a system account with a known password and puts the account back afterwards.
 * Acquire checks for root and the tools, takes the lock, creates the account if needed and sets
 * the password. Its later failures go through Release, which undoes just the steps that m_bCreated
 * and m_strPassword record.
 */
#include "TestUser.h"

#include "ProcessTree.h"
#include "SshKeys.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string LockFile(const std::string &strName)
{
    return "/run/velmora-e2e-" + strName + ".lock";
}

bool Exists(const std::string &strName)
{
    return ::getpwnam(strName.c_str()) != nullptr;
}

} // namespace

std::string CTestUser::Unavailable()
{
    if (::geteuid() != 0)
        return "password logins need a second account, which only root can make";
    for (const char *pszTool :
         {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/chpasswd", "/usr/sbin/usermod"}) {
        if (::access(pszTool, X_OK) != 0)
            return std::string(pszTool) + " is missing";
    }
    return {};
}

bool CTestUser::Acquire(std::string *pstrWhy)
{
    if (std::string strWhy = Unavailable(); !strWhy.empty()) {
        *pstrWhy = strWhy;
        return false;
    }
    // The lock belongs to this open file, so two objects for one account exclude each other even
    // within a process. LOCK_EX waits for as long as the other holder keeps it.
    m_fdLock = ::open(LockFile(m_strName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fdLock < 0 || ::flock(m_fdLock, LOCK_EX) != 0) {
        *pstrWhy = "cannot lock " + LockFile(m_strName);
        Release();
        return false;
    }
    if (!Exists(m_strName)) {
        if (ProcessTree::Run({"/usr/sbin/useradd", "-M", "-d", "/", "-s", "/bin/sh", m_strName}) !=
            0) {
            *pstrWhy = "useradd failed";
            Release();
            return false;
        }
        m_bCreated = true;
    }
    // chpasswd reads "name:password" on its standard input: no command line holds it.
    m_strPassword = SshKeys::RandomWord(20);
    if (ProcessTree::Run({"/usr/sbin/chpasswd"}, m_strName + ':' + m_strPassword + '\n') != 0) {
        *pstrWhy = "chpasswd failed";
        Release();
        return false;
    }
    return true;
}

void CTestUser::Release()
{
    if (m_fdLock < 0)
        return;
    // The account is dealt with while the lock is still held; otherwise the next holder could find
    // it present and then lose it. No password matches the "!" that usermod stores.
    if (m_bCreated)
        ProcessTree::Run({"/usr/sbin/userdel", m_strName});
    else if (!m_strPassword.empty())
        ProcessTree::Run({"/usr/sbin/usermod", "-p", "!", m_strName});
    m_bCreated = false;
    m_strPassword.clear();
    ::close(m_fdLock); // and with it the lock
    m_fdLock = -1;
}
