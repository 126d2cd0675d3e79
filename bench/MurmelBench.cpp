#include "murmel/KeyRing.h"
#include "murmel/SavedEntries.h"
#include "murmel/Secret.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEntries = 50;
constexpr int kMatching = 37;

QString Prompt(int i)
{
    return QString("user%1@host%1.example.org's Password:").arg(i);
}

// A home with a key file and a store of kEntries entries, written as murmel
// writes them.
bool PrepareHome(const QString &root)
{
    const QString keyFolder = root + "/data/Karvo/Murmel";
    if (!QDir().mkpath(keyFolder) || !QDir().mkpath(root + "/config/Karvo"))
        return false;
    chmod(QFile::encodeName(keyFolder).constData(), 0700);
    CSecret key(32);
    randombytes_buf(key.Bytes(), key.Size());
    QFile keyFile(keyFolder + "/key");
    if (!keyFile.open(QIODevice::WriteOnly) ||
        keyFile.write(key.Data(), qint64(key.Size())) != qint64(key.Size()))
        return false;
    keyFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    keyFile.close();

    CKeyRing keys = CKeyRing::WithKey(std::move(key));
    CSavedEntryList list;
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray password = "password-" + QByteArray::number(i);
        if (AddSavedEntry(keys, list, Prompt(i).toUtf8(),
                          CSecret(password.data(), size_t(password.size()))) < 0)
            return false;
    }
    QByteArray value;
    BuildSavedEntries(list, value);
    QSettings settings(root + "/config/Karvo/Murmel.conf", QSettings::IniFormat);
    settings.setValue("Setting", value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::string MurmelPath()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "murmel";
    self[n] = '\0';
    std::string path(self);
    return path.substr(0, path.rfind('/')) + "/murmel";
}

// Starts murmel as ssh does and reads its answer to the end.
std::string RunOnce(const std::string &program, const std::vector<std::string> &args,
                    const std::vector<std::string> &env)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[256];
        for (;;) {
            const ssize_t r = read(fds[0], buffer, sizeof buffer);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            out.append(buffer, size_t(r));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(fds[0]);
    return out;
}

// The environment of a first try, with murmel's folders in root and no display.
std::vector<std::string> FirstTryEnvironment(const std::string &root)
{
    return {"HOME=" + root,
            "XDG_CONFIG_HOME=" + root + "/config",
            "XDG_DATA_HOME=" + root + "/data",
            "XDG_RUNTIME_DIR=" + root,
            "PATH=/usr/bin:/bin",
            "attempt=1"};
}

} // namespace

// The first try of a login answered from the store: murmel started with
// attempt=1 and a matching entry among 50, until its answer is read. Goal: a
// median under 50 ms.
static void BM_Murmel_StoreAnswer(benchmark::State &state)
{
    QTemporaryDir home;
    if (!home.isValid() || !PrepareHome(home.path())) {
        state.SkipWithError("cannot prepare the store");
        return;
    }
    const std::vector<std::string> env = FirstTryEnvironment(home.path().toStdString());
    const std::vector<std::string> args{Prompt(kMatching).toStdString()};
    const std::string program = MurmelPath();
    const std::string expected = "password-" + std::to_string(kMatching) + "\n";
    if (RunOnce(program, args, env) != expected) {
        state.SkipWithError("murmel did not answer from the store");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(RunOnce(program, args, env));
}
BENCHMARK(BM_Murmel_StoreAnswer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(40)
    ->ReportAggregatesOnly(true);

// A server may send a keyboard-interactive prompt of any length. With a prompt
// of 128 KiB of user-name characters (the most ssh can pass as one argument)
// and a store of 50 entries, murmel started with attempt=1 looks the prompt up
// and, finding no account, goes on to the dialog (here: no display, so it ends).
// Argument 0 puts no "@" in the prompt, 1 ends the run with "@host". Goal: a
// median under 50 ms.
static void BM_Murmel_LongPrompt(benchmark::State &state)
{
    QTemporaryDir home;
    if (!home.isValid() || !PrepareHome(home.path())) {
        state.SkipWithError("cannot prepare the store");
        return;
    }
    const std::vector<std::string> env = FirstTryEnvironment(home.path().toStdString());
    // The kernel takes an argument of at most 128 KiB with its zero byte.
    constexpr size_t kLongest = 128 * 1024 - 1;
    const std::string tail = state.range(0) ? "@host7.example.org's Password:" : "";
    std::string prompt(kLongest - tail.size(), 'u');
    prompt += tail;
    const std::vector<std::string> args{prompt};
    const std::string program = MurmelPath();
    if (RunOnce(program, args, env).find("password-") != std::string::npos) {
        state.SkipWithError("murmel answered a prompt that names no saved account");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(RunOnce(program, args, env));
}
BENCHMARK(BM_Murmel_LongPrompt)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);
