#include "sshclient/PrivateDir.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

bool CPrivateDir::Create(const std::string &strParent)
{
    Remove();
    std::string strTemplate = strParent + "/velmora-ssh-XXXXXX";
    if (!::mkdtemp(strTemplate.data())) // mode 0700
        return false;
    m_strPath = strTemplate;
    return true;
}

std::string CPrivateDir::File(const std::string &strName)
{
    if (std::find(m_aNames.begin(), m_aNames.end(), strName) == m_aNames.end())
        m_aNames.push_back(strName);
    return m_strPath + '/' + strName;
}

bool CPrivateDir::WriteFile(const std::string &strName, std::string_view text)
{
    CUniqueFd fd(::open(File(strName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.IsValid())
        return false;
    while (!text.empty()) {
        const ssize_t n = ::write(fd.Get(), text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(size_t(n));
    }
    return ::close(fd.Release()) == 0;
}

void CPrivateDir::Remove()
{
    if (m_strPath.empty())
        return;
    for (const std::string &strName : m_aNames)
        ::unlink((m_strPath + '/' + strName).c_str());
    ::rmdir(m_strPath.c_str());
    m_strPath.clear();
    m_aNames.clear();
}

std::string CPrivateDir::TempDir()
{
    const char *pszTemp = std::getenv("TMPDIR");
    return pszTemp && pszTemp[0] == '/' ? std::string(pszTemp) : std::string("/tmp");
}
