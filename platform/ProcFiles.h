#pragma once

#include <sys/types.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Small reads of the process files under /proc, shared by the readers that
// tell which process holds a socket. None of them throws but for want of
// memory: a process that ends while they read is left out.
namespace ProcFiles {

// A whole number in text of exactly that number, no sign, no blanks.
template <typename T>
bool ParseNumber(std::string_view text, T &value, int nBase)
{
    const char *pEnd = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), pEnd, value, nBase);
    return ec == std::errc() && ptr == pEnd && !text.empty();
}

// Up to nMax bytes of a small /proc file, read relative to an open folder.
// Empty when the file cannot be opened or read (the process ended, no access).
std::string ReadSmallFile(int dirFd, const char *pszName, size_t nMax);

// The parent from the text of a stat file, "pid (name) state ppid ...".
bool ParseParent(std::string_view stat, pid_t &pidParent);

// The socket inode of a descriptor link "socket:[12345]"; 0 for anything else.
uint64_t SocketInode(std::string_view link);

// Calls onInode with the inode of each socket descriptor of the process whose
// /proc folder is open as pidDirFd. False when its descriptor folder cannot be
// read: the process ended, or it is another user's (EACCES).
bool ForEachSocketInode(int pidDirFd, const std::function<void(uint64_t)> &onInode);

// Adds to aInodes the socket inodes held by pidRoot and every process below
// it: a client's connections are held by the ssh it started, maybe under a
// wrapper. Costs one read of stat per process of the host, then one look into
// the descriptors of the tree's processes alone. A process that starts or ends
// meanwhile may be missed. False, with aInodes as it was, when /proc cannot be
// read, pidRoot is not a pid, or memory ran out; true with nothing added when
// pidRoot is gone.
bool ReadTreeSocketInodes(pid_t pidRoot, std::unordered_set<uint64_t> &aInodes);

// The same for several trees with one pass over the host's processes:
// aInodes[i] becomes the set of aRoots[i]'s tree (empty for a root that is
// not a pid or is gone). False, with aInodes as it was, when /proc cannot be
// read or memory ran out.
bool ReadTreesSocketInodes(const std::vector<pid_t> &aRoots,
                           std::vector<std::unordered_set<uint64_t>> &aInodes);

} // namespace ProcFiles
