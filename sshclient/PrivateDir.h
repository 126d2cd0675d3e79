#pragma once

#include "platform/UniqueFd.h"

#include <string>
#include <string_view>
#include <vector>

// The adapter's private folder (mode 0700) for the configuration copy and the
// try count: made in the temporary folder at start, removed with everything in
// it when the adapter ends. The adapter holds a lock on it while it lives, so
// that the folder of an adapter that was killed is known for abandoned.
class CPrivateDir
{
public:
    CPrivateDir() = default;
    ~CPrivateDir() { Remove(); }
    CPrivateDir(const CPrivateDir &) = delete;
    CPrivateDir &operator=(const CPrivateDir &) = delete;

    // Makes <strParent>/velmora-ssh-XXXXXX and locks it; false (errno set) when
    // it cannot.
    bool Create(const std::string &strParent);
    const std::string &Path() const { return m_strPath; }

    // The full name of a file in the folder; it is removed with the folder.
    std::string File(const std::string &strName);
    // Writes a new file of mode 0600; false (errno set) on failure.
    bool WriteFile(const std::string &strName, std::string_view text);

    // Removes the files named through File and the folder. Harmless twice.
    void Remove();

    // Removes the folders in strParent that adapters of this user left when they
    // were killed: those that hold files but no lock. A folder without files may
    // be one that its adapter has just made and not locked yet; it is left alone.
    static void RemoveAbandoned(const std::string &strParent);

    // $TMPDIR when it is an absolute path, else /tmp.
    static std::string TempDir();

private:
    std::string m_strPath;
    std::vector<std::string> m_aNames;
    CUniqueFd m_fdLock; // the folder itself, locked while this object holds it
};
