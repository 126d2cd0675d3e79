/*
 * Keeps an environment as NAME=value strings and builds from them, on request, the pointer array
 * that starting a process takes.
 */
#include "platform/EnvBlock.h"

extern char **environ;

namespace {

// The '=' must follow the name directly: "PATH" matches "PATH=/bin" but not "PATHS=x".
bool HasName(const std::string &strEntry, const std::string &strName)
{
    return strEntry.size() > strName.size() && strEntry.compare(0, strName.size(), strName) == 0 &&
           strEntry[strName.size()] == '=';
}

} // namespace

CEnvBlock CEnvBlock::FromProcess()
{
    std::vector<std::string> aEntries;
    for (char **pp = environ; pp && *pp; ++pp)
        aEntries.emplace_back(*pp);
    return CEnvBlock(std::move(aEntries));
}

void CEnvBlock::Set(const std::string &strName, const std::string &strValue)
{
    // Drops every earlier entry of the name, so that one alone remains.
    Unset(strName);
    m_aEntries.push_back(strName + '=' + strValue);
}

void CEnvBlock::Unset(const std::string &strName)
{
    std::erase_if(m_aEntries,
                  [&](const std::string &strEntry) { return HasName(strEntry, strName); });
}

std::optional<std::string> CEnvBlock::Get(const std::string &strName) const
{
    for (const std::string &strEntry : m_aEntries) {
        if (HasName(strEntry, strName))
            return strEntry.substr(strName.size() + 1);
    }
    return std::nullopt;
}

char *const *CEnvBlock::Envp()
{
    // Rebuilt on each call, since Set and Unset may move or free the strings pointed into.
    m_aPointers.clear();
    for (std::string &strEntry : m_aEntries)
        m_aPointers.push_back(strEntry.data());
    m_aPointers.push_back(nullptr);
    return m_aPointers.data();
}
