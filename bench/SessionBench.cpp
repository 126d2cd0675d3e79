// What a session adds to starting the ssh client and proving it answers: the
// client here is OpenSSH's sftp-server behind a shell wrapper that takes the
// client's arguments, so both benchmarks pay the same process start-up.
#include "BenchIo.h"
#include "engine/SshSession.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const QString &WrapperPath()
{
    static QTemporaryDir dir;
    static const QString strPath = [] {
        const QString strWrapper = dir.filePath(QStringLiteral("sftp-wrapper.sh"));
        QFile file(strWrapper);
        // exec puts sftp-server in the shell's place, so the process that was spawned is also the
        // one that answers and is reaped.
        if (file.open(QIODevice::WriteOnly))
            file.write("#!/bin/sh\nexec /usr/lib/openssh/sftp-server\n");
        // Closed before it is run, because Linux refuses to execute a file that is open for
        // writing.
        file.close();
        QFile::setPermissions(strWrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return strWrapper;
    }();
    return strPath;
}

void BM_Session_InitRoundTrip(benchmark::State &state)
{
    CSshSession session(WrapperPath(), QStringLiteral("/usr/bin/true"));
    for (auto _ : state) {
        if (!session.Launch(QStringLiteral("/dev/null"), QStringLiteral("SSH_bench"),
                            QStringLiteral("b@bench's Password:"), nullptr) ||
            !session.SftpInit()) {
            state.SkipWithError("the session did not complete the init");
            break;
        }
        // Stopping belongs to the timed part, as closing and reaping do in the baseline.
        session.Stop();
    }
}
// Real time, because CPU time of this process would leave out the work of the child it waits for.
BENCHMARK(BM_Session_InitRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least the same work can cost: spawn the same command on two pipes, write
// the nine init bytes, read the version reply, close and reap.
void BM_Session_InitBaseline(benchmark::State &state)
{
    const std::string strWrapper = WrapperPath().toStdString();
    const char *argv[] = {strWrapper.c_str(), "-F/dev/null", "-oProtocol=2", "-s",
                          "SSH_bench",        "sftp",        nullptr};
    const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    static const unsigned char kInit[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};
    for (auto _ : state) {
        int in[2], out[2];
        // Close-on-exec keeps the child to the three descriptors duplicated below. If it inherited
        // in[1], it would hold its own input open, never see the end of it, and the waitpid below
        // would hang.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2 failed");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fdNull, 2);
        pid_t pid = 0;
        const int nError = ::posix_spawn(&pid, argv[0], &actions, nullptr,
                                         const_cast<char *const *>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        unsigned char length[4] = {};
        bool bOk = nError == 0 && ::write(in[1], kInit, sizeof kInit) == sizeof kInit &&
                   ReadExactly(out[0], length, 4);
        // The length comes high byte first: 0, 0, 1, 2 gives 258. The first byte is cast before
        // its shift because 128 or more would overflow an int.
        const uint32_t nLen =
            static_cast<uint32_t>(length[0]) << 24 | length[1] << 16 | length[2] << 8 | length[3];
        // The cap bounds the allocation: a claimed length of 0x50000 gets a buffer of 0x40000, the
        // sizes differ, and the iteration fails without reading.
        std::vector<unsigned char> reply(std::min<uint32_t>(nLen, 0x40000));
        bOk = bOk && nLen == reply.size() && ReadExactly(out[0], reply.data(), nLen);
        ::close(in[1]);
        ::close(out[0]);
        // Waits only after both pipes are closed, since the end of its input lets the server exit.
        // After a failed spawn there is no child, and a pid of 0 would wait for any child in the
        // process group.
        if (nError == 0)
            ::waitpid(pid, nullptr, 0);
        if (!bOk) {
            state.SkipWithError("the client did not answer the init");
            break;
        }
    }
    ::close(fdNull);
}
BENCHMARK(BM_Session_InitBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
