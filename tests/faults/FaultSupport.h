#pragma once

#include <QString>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/types.h>

// Readable texts in test failures.
inline void PrintTo(const QString &str, std::ostream *pOut)
{
    *pOut << '"' << str.toStdString() << '"';
}

// What this test process holds, read from /proc: the checks that a fault left
// nothing behind compare two of these.
struct CProcessCounts
{
    int nFds = 0;
    int nThreads = 0;
    int nProcesses = 0; // below this one, sshd's own left out
    long nRssKb = 0;
    std::string strProcesses; // their names and numbers

    static CProcessCounts Now();
    std::string Text() const;
};

// How the console's line starts when a client is killed: while a reply was awaited,
// and when nothing was pending.
inline constexpr char kAborted[] = "Couldn't read packet: ";
inline constexpr char kEnded[] = "The ssh client has ended\r\n";

// Processes below this one that are not sshd's (the clients and what they run).
std::vector<pid_t> RunningClients();
// The first process below pid whose name is strComm; 0 when there is none.
pid_t FindBelow(pid_t pid, const std::string &strComm);
// Every process of the process group pgid, ended ones not yet reaped included.
std::vector<pid_t> GroupMembers(pid_t pgid);

// Polls pfnDone until it holds; false after nTimeoutMs. The limits are generous:
// they only keep a broken run from hanging, a working one needs a small part.
bool WaitFor(const std::function<bool()> &pfnDone, int nTimeoutMs = 60000);

// Whether this build runs under AddressSanitizer, whose quarantine of freed
// memory makes the resident size grow anyway.
constexpr bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
