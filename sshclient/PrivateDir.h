#pragma once

#include <string>
#include <string_view>
#include <vector>

// The adapter's private folder (mode 0700) for the configuration copy and the
// try count: made in the temporary folder at start, removed with everything in
// it when the adapter ends.
class CPrivateDir
{
public:
    CPrivateDir() = default;
    ~CPrivateDir() { Remove(); }
    CPrivateDir(const CPrivateDir &) = delete;
    CPrivateDir &operator=(const CPrivateDir &) = delete;

    // Makes <strParent>/velmora-ssh-XXXXXX; false (errno set) when it cannot.
    bool Create(const std::string &strParent);
    const std::string &Path() const { return m_strPath; }

    // The full name of a file in the folder; it is removed with the folder.
    std::string File(const std::string &strName);
    // Writes a new file of mode 0600; false (errno set) on failure.
    bool WriteFile(const std::string &strName, std::string_view text);

    // Removes the files named through File and the folder. Harmless twice.
    void Remove();

    // $TMPDIR when it is an absolute path, else /tmp.
    static std::string TempDir();

private:
    std::string m_strPath;
    std::vector<std::string> m_aNames;
};
