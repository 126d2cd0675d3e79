#pragma once

#include <optional>
#include <string>
#include <vector>

// An environment of its own for one child process: a copy of this process's
// environment that is changed without touching the process's own, so launches
// on different threads never see each other's values.
class CEnvBlock
{
public:
    CEnvBlock() = default;
    explicit CEnvBlock(std::vector<std::string> aEntries) : m_aEntries(std::move(aEntries)) {}
    static CEnvBlock FromProcess();

    void Set(const std::string &strName, const std::string &strValue);
    void Unset(const std::string &strName);
    std::optional<std::string> Get(const std::string &strName) const;
    const std::vector<std::string> &Entries() const { return m_aEntries; }

    // The NAME=value array with its closing null pointer; valid until the next change.
    char *const *Envp();

private:
    std::vector<std::string> m_aEntries;
    std::vector<char *> m_aPointers;
};
