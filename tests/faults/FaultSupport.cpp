/*
 * Takes stock of the test process and those below it through /proc, and polls for conditions. A
 * snapshot gathers descriptors, threads, clients and resident memory, so that one taken before
 * some work can be compared with one taken after. The process lookups keep no state: each call
 * reads the process table anew, and its result may be out of date once it is used.
 */
#include "FaultSupport.h"

#include "e2e/ProcessTree.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

int EntryCount(const QString &strDir)
{
    // System keeps entries whose link leads to no file, such as the sockets and pipes in
    // /proc/self/fd. Listing that folder opens a descriptor of its own, which counts in each
    // snapshot alike and cancels out in a comparison.
    return int(QDir(strDir)
                   .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                   .size());
}

long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line; !(line = status.readLine()).isEmpty();) {
        // From "VmRSS:   5120 kB" the cut and the trim leave "5120 kB", whose first word gives
        // 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

} // namespace

CProcessCounts CProcessCounts::Now()
{
    CProcessCounts counts;
    counts.nFds = EntryCount(QStringLiteral("/proc/self/fd"));
    counts.nThreads = EntryCount(QStringLiteral("/proc/self/task"));
    const std::vector<pid_t> aClients = RunningClients();
    counts.nProcesses = int(aClients.size());
    for (pid_t pid : aClients)
        counts.strProcesses += ' ' + ProcessTree::Comm(pid) + '(' + std::to_string(pid) + ')';
    counts.nRssKb = ResidentKb();
    return counts;
}

std::string CProcessCounts::Text() const
{
    return std::to_string(nFds) + " fds, " + std::to_string(nThreads) + " threads, " +
           std::to_string(nProcesses) + " processes" + strProcesses + ", " +
           std::to_string(nRssKb) + " kB resident";
}

std::vector<pid_t> RunningClients()
{
    std::vector<pid_t> aPids = ProcessTree::Descendants(::getpid());
    // A name that cannot be read any more is a process that has just gone: the
    // session processes of sshd come and go with the connections.
    std::erase_if(aPids, [](pid_t pid) {
        const std::string strComm = ProcessTree::Comm(pid);
        return strComm.empty() || strComm == "sshd";
    });
    return aPids;
}

pid_t FindBelow(pid_t pid, const std::string &strComm)
{
    for (pid_t below : ProcessTree::Descendants(pid)) {
        if (ProcessTree::Comm(below) == strComm)
            return below;
    }
    return 0;
}

std::vector<pid_t> GroupMembers(pid_t pgid)
{
    std::vector<pid_t> aPids;
    const QStringList aEntries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &strEntry : aEntries) {
        bool bNumber = false;
        const pid_t pid = strEntry.toInt(&bNumber);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(strEntry));
        if (!bNumber || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        // Searching from the end finds the parenthesis that closes the name: "42 (a) b) S 1 40"
        // leaves "S 1 40", so field 2 is the group, 40.
        const QList<QByteArray> aFields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (aFields.size() > 2 && aFields[2].toInt() == pgid)
            aPids.push_back(pid);
    }
    return aPids;
}

bool WaitFor(const std::function<bool()> &pfnDone, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    while (!pfnDone()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
