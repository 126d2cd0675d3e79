#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// What runs below a process, read from /proc, and plain program runs for the
// fixtures (no shell).
namespace ProcessTree {

// Every process below pid (children, their children, ...), zombies included.
std::vector<pid_t> Descendants(pid_t pid);
// The process's name as /proc/<pid>/comm gives it ("" when it is gone).
std::string Comm(pid_t pid);
bool Exists(pid_t pid);

// Makes this process the reaper of orphans below it, so that nothing a test
// started escapes its notice (or stays a zombie of some other process).
void BecomeSubreaper();

// Waits up to nTimeoutMs until every process of aPids is gone, reaping those
// that are (or become) this process's children. False when some remain.
bool ReapAll(std::vector<pid_t> aPids, int nTimeoutMs);

// Runs argv (argv[0] a path) in a session of its own, with strInput on its
// standard input, its output discarded and aExtraEnv ("NAME=value") added to
// this process's environment; returns its exit code, or -1 when it could not
// run or ended by a signal.
int Run(const std::vector<std::string> &argv, const std::string &strInput = {},
        const std::vector<std::string> &aExtraEnv = {});

} // namespace ProcessTree
