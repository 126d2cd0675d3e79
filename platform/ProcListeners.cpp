#include "platform/ProcListeners.h"

#include "platform/ProcFiles.h"
#include "platform/SockDiag.h"
#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

constexpr char kListenState[] = "0A"; // TCP_LISTEN as the kernel's tables write it
constexpr size_t kTableBufferSize = 1 << 20;

struct CDirCloser
{
    void operator()(DIR *pDir) const { ::closedir(pDir); }
};
using DirPtr = std::unique_ptr<DIR, CDirCloser>;

using ProcFiles::ParseNumber;

// One line of /proc/net/tcp or tcp6: "sl local rem st tx:rx tr:when retr uid
// timeout inode ...", local as "<hex address>:<hex port>". Only listening
// sockets count; any line that does not parse (the heading included) is left out.
bool ParseTableLine(std::string_view line, uint16_t &nPort, uint64_t &nInode)
{
    std::string_view aFields[10];
    size_t nFields = 0;
    size_t i = 0;
    while (nFields < std::size(aFields)) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n'))
            ++i;
        if (i == line.size())
            break;
        const size_t nStart = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n')
            ++i;
        aFields[nFields++] = line.substr(nStart, i - nStart);
    }
    if (nFields < std::size(aFields) || aFields[3] != kListenState)
        return false;
    const size_t nColon = aFields[1].rfind(':');
    if (nColon == std::string_view::npos)
        return false;
    return ParseNumber(aFields[1].substr(nColon + 1), nPort, 16) &&
           ParseNumber(aFields[9], nInode, 10) && nInode != 0;
}

// The line buffer of getline, which may grow it, freed on every way out.
struct CLineBuffer
{
    char *pszLine = nullptr;
    size_t nCapacity = 0;
    ~CLineBuffer() { std::free(pszLine); }
};

// Adds the listeners of one table, of family nFamily. False when the table
// cannot be opened. Read line by line: on a busy host the table is large.
bool ReadTable(const char *pszPath, unsigned nFamily,
               std::vector<CProcListeners::CListener> &aListeners)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(pszPath, "re"), &std::fclose);
    if (!file)
        return false;
    // The kernel walks its sockets from the start again for every read: a
    // large buffer makes it one walk for most tables.
    std::setvbuf(file.get(), nullptr, _IOFBF, kTableBufferSize);
    CLineBuffer buffer;
    ssize_t nLength;
    while ((nLength = ::getline(&buffer.pszLine, &buffer.nCapacity, file.get())) > 0) {
        uint16_t nPort = 0;
        uint64_t nInode = 0;
        if (ParseTableLine(std::string_view(buffer.pszLine, size_t(nLength)), nPort, nInode))
            aListeners.push_back({nPort, nInode, nFamily});
    }
    return true;
}

bool ReadFamily(int nAddressFamily, unsigned nFamily, const char *pszTable,
                std::vector<CProcListeners::CListener> &aListeners)
{
    std::vector<SockDiag::CTcpListener> aFound;
    if (!SockDiag::ReadTcpListeners(nAddressFamily, aFound))
        return ReadTable(pszTable, nFamily, aListeners);
    for (const SockDiag::CTcpListener &listener : aFound)
        aListeners.push_back({listener.nPort, listener.nInode, nFamily});
    return true;
}

} // namespace

std::vector<CProcListeners::CListener> CProcListeners::ReadListeners(bool *pbRead)
{
    std::vector<CListener> aListeners;
    try {
        // The kernel's diagnostics where it answers; the text tables otherwise
        // (a kernel without sock_diag, a sandbox without netlink).
        *pbRead = ReadFamily(AF_INET, kFamilyV4, "/proc/net/tcp", aListeners);
        // Without IPv6 in the kernel the second table is absent; that is no fault.
        ReadFamily(AF_INET6, kFamilyV6, "/proc/net/tcp6", aListeners);
    } catch (...) {
        *pbRead = false;
        aListeners.clear();
    }
    return aListeners;
}

std::vector<uint64_t> CProcListeners::InodesOn(const std::vector<CListener> &aListeners,
                                               uint16_t nPort)
{
    std::vector<uint64_t> aInodes;
    for (const CListener &listener : aListeners) {
        if (listener.nPort == nPort)
            aInodes.push_back(listener.nInode);
    }
    std::sort(aInodes.begin(), aInodes.end());
    return aInodes;
}

CProcListeners CProcListeners::Read()
{
    CProcListeners snapshot;
    try {
        snapshot.m_aListeners = ReadListeners(&snapshot.m_bTablesRead);
        // Without a listener there is no holder to look for.
        if (!snapshot.m_bTablesRead || snapshot.m_aListeners.empty())
            return snapshot;
        for (const CListener &listener : snapshot.m_aListeners)
            snapshot.m_holders.try_emplace(listener.nInode);
        DirPtr proc(::opendir("/proc"));
        if (!proc)
            return snapshot;
        while (const dirent *pEntry = ::readdir(proc.get())) {
            pid_t pid = 0;
            if (!ParseNumber(std::string_view(pEntry->d_name), pid, 10) || pid <= 0)
                continue;
            // Everything of one process is read through one folder descriptor,
            // so a pid reused while we read cannot mix two processes' files.
            const CUniqueFd pidDir(
                ::openat(::dirfd(proc.get()), pEntry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!pidDir.IsValid())
                continue; // ended since the folder was listed
            CProcess process;
            if (!ProcFiles::ParseParent(ProcFiles::ReadSmallFile(pidDir.Get(), "stat", 4096),
                                        process.pidParent))
                continue;
            bool bHolder = false;
            // The descriptor folder of another user's process is closed to us
            // (EACCES); its listeners then stay without a holder.
            ProcFiles::ForEachSocketInode(pidDir.Get(), [&](uint64_t nInode) {
                const auto it = snapshot.m_holders.find(nInode);
                if (it == snapshot.m_holders.end())
                    return;
                it->second.push_back(pid);
                bHolder = true;
            });
            // Names are only ever shown for holders; the others' need not be read.
            if (bHolder) {
                process.strName = ProcFiles::ReadSmallFile(pidDir.Get(), "comm", 256);
                if (!process.strName.empty() && process.strName.back() == '\n')
                    process.strName.pop_back();
            }
            snapshot.m_processes.insert_or_assign(pid, std::move(process));
        }
    } catch (...) {
        // Out of memory: a partial picture would report forwards that are fine.
        return CProcListeners();
    }
    return snapshot;
}

bool CProcListeners::IsInTree(pid_t pid, pid_t pidRoot) const
{
    if (pidRoot <= 0)
        return false;
    // The chain ends at a pid 0 parent; the bound only guards against a loop
    // that pid reuse between two stat reads could make.
    for (int nStep = 0; nStep < 4096 && pid > 0; ++nStep) {
        if (pid == pidRoot)
            return true;
        const auto it = m_processes.find(pid);
        if (it == m_processes.end())
            return false;
        pid = it->second.pidParent;
    }
    return false;
}

PortHolder CProcListeners::Holder(uint16_t nPort, pid_t pidClient) const
{
    PortHolder result;
    bool bListened = false;
    pid_t pidOther = 0;
    for (const CListener &listener : m_aListeners) {
        if (listener.nPort != nPort)
            continue;
        bListened = true;
        const auto it = m_holders.find(listener.nInode);
        if (it == m_holders.end())
            continue;
        for (const pid_t pid : it->second) {
            if (IsInTree(pid, pidClient)) {
                result.kind = PortHolder::Kind::Owned;
                result.pid = pid;
                result.strName = m_processes.at(pid).strName;
                return result;
            }
            if (pidOther == 0)
                pidOther = pid;
        }
    }
    if (!bListened)
        return result;
    result.kind = PortHolder::Kind::HeldByOther;
    if (pidOther != 0) {
        result.pid = pidOther;
        result.strName = m_processes.at(pidOther).strName;
    }
    return result;
}

PortHolder CProcListeners::SoleHolder(uint16_t nPort, pid_t pidClient) const
{
    PortHolder result;
    for (const CListener &listener : m_aListeners) {
        if (listener.nPort != nPort)
            continue;
        const auto it = m_holders.find(listener.nInode);
        const std::vector<pid_t> aNone;
        const std::vector<pid_t> &aHolders = it == m_holders.end() ? aNone : it->second;
        const auto own = std::find_if(aHolders.begin(), aHolders.end(),
                                      [&](pid_t pid) { return IsInTree(pid, pidClient); });
        if (own == aHolders.end()) {
            // One listener of another program is enough to take a connection.
            result.kind = PortHolder::Kind::HeldByOther;
            result.pid = aHolders.empty() ? 0 : aHolders.front();
            result.strName = result.pid ? m_processes.at(result.pid).strName : std::string();
            return result;
        }
        if (result.kind == PortHolder::Kind::Missing) {
            result.kind = PortHolder::Kind::Owned;
            result.pid = *own;
            result.strName = m_processes.at(*own).strName;
        }
    }
    return result;
}

unsigned CProcListeners::FamiliesHeldBy(uint16_t nPort, pid_t pidClient) const
{
    unsigned nFamilies = 0;
    for (const CListener &listener : m_aListeners) {
        if (listener.nPort != nPort)
            continue;
        const auto it = m_holders.find(listener.nInode);
        if (it != m_holders.end() &&
            std::any_of(it->second.begin(), it->second.end(),
                        [&](pid_t pid) { return IsInTree(pid, pidClient); }))
            nFamilies |= listener.nFamily;
    }
    return nFamilies;
}

unsigned CProcListeners::FamiliesOf(const std::vector<CListener> &aListeners, uint16_t nPort,
                                    const std::unordered_set<uint64_t> &aInodes)
{
    unsigned nFamilies = 0;
    for (const CListener &listener : aListeners) {
        if (listener.nPort == nPort && aInodes.count(listener.nInode))
            nFamilies |= listener.nFamily;
    }
    return nFamilies;
}

bool CProcListeners::ListensInFamilies(uint16_t nPort, pid_t pidClient, unsigned nFamilies) const
{
    nFamilies &= kFamilyV4 | kFamilyV6;
    return nPort != 0 && nFamilies != 0 &&
           (FamiliesHeldBy(nPort, pidClient) & nFamilies) == nFamilies;
}

PortHolder CProcListeners::HolderInFamily(uint16_t nPort, unsigned nFamily) const
{
    PortHolder result;
    for (const CListener &listener : m_aListeners) {
        if (listener.nPort != nPort || listener.nFamily != nFamily)
            continue;
        result.kind = PortHolder::Kind::HeldByOther;
        const auto it = m_holders.find(listener.nInode);
        if (it != m_holders.end() && !it->second.empty()) {
            result.pid = it->second.front();
            result.strName = m_processes.at(result.pid).strName;
            return result;
        }
    }
    return result;
}

std::vector<CProcListeners::CListener> CProcListeners::ParseTable(std::string_view text,
                                                                  unsigned nFamily)
{
    std::vector<CListener> aListeners;
    while (!text.empty()) {
        const size_t nEnd = text.find('\n');
        const std::string_view line = text.substr(0, nEnd);
        text = nEnd == std::string_view::npos ? std::string_view() : text.substr(nEnd + 1);
        uint16_t nPort = 0;
        uint64_t nInode = 0;
        if (ParseTableLine(line, nPort, nInode))
            aListeners.push_back({nPort, nInode, nFamily});
    }
    return aListeners;
}
