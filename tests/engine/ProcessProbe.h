#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

#include <vector>

// What this test process holds: open descriptors, threads and child processes
// (zombies included), read from /proc.
namespace ProcessProbe {

inline int OpenFdCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

inline int ThreadCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

inline std::vector<pid_t> ChildPids()
{
    std::vector<pid_t> aPids;
    const QStringList aEntries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &strEntry : aEntries) {
        bool bNumber = false;
        const pid_t pid = strEntry.toInt(&bNumber);
        if (!bNumber)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> aFields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (aFields.size() > 1 && aFields[1].toInt() == getpid())
            aPids.push_back(pid);
    }
    return aPids;
}

} // namespace ProcessProbe
