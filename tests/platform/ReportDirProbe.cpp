// Asks for the report folder from several threads at once, as session workers
// do, and prints the one folder they got with its mode and owner as this process
// sees it; exits 1 when the threads got different folders, 2 when none.
#include "platform/RuntimePaths.h"

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

int main()
{
    constexpr int kThreads = 8;
    std::vector<QString> aFolders(kThreads);
    {
        std::vector<std::jthread> aThreads;
        for (int i = 0; i < kThreads; ++i)
            aThreads.emplace_back(
                [&aFolders, i] { aFolders[size_t(i)] = RuntimePaths::ReportDir(); });
    }
    for (const QString &strFolder : aFolders) {
        if (strFolder != aFolders.front())
            return 1;
    }
    const QByteArray folder = aFolders.front().toLocal8Bit();
    struct stat st
    {
    };
    if (folder.isEmpty() || ::lstat(folder.constData(), &st) != 0)
        return 2;
    std::printf("%s\n%o %d\n", folder.constData(), unsigned(st.st_mode),
                st.st_uid == ::getuid() ? 1 : 0);
    return 0;
}
