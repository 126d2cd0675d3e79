#include "TestUser.h"

#include "ProcessTree.h"
#include "SshKeys.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char *kLockFile = "/run/velmora-e2e-vtest.lock";

bool Exists()
{
    return ::getpwnam(CTestUser::kName) != nullptr;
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
    m_fdLock = ::open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fdLock < 0 || ::flock(m_fdLock, LOCK_EX) != 0) {
        *pstrWhy = std::string("cannot lock ") + kLockFile;
        Release();
        return false;
    }
    if (!Exists()) {
        if (ProcessTree::Run({"/usr/sbin/useradd", "-M", "-d", "/", "-s", "/bin/sh", kName}) != 0) {
            *pstrWhy = "useradd failed";
            Release();
            return false;
        }
        m_bCreated = true;
    }
    // chpasswd reads "name:password" on its standard input: no command line holds it.
    m_strPassword = SshKeys::RandomWord(20);
    if (ProcessTree::Run({"/usr/sbin/chpasswd"}, std::string(kName) + ':' + m_strPassword + '\n') !=
        0) {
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
    if (m_bCreated)
        ProcessTree::Run({"/usr/sbin/userdel", kName});
    else if (!m_strPassword.empty())
        ProcessTree::Run({"/usr/sbin/usermod", "-p", "!", kName});
    m_bCreated = false;
    m_strPassword.clear();
    ::close(m_fdLock); // and with it the lock
    m_fdLock = -1;
}
