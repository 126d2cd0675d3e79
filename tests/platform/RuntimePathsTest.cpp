/*
 * Tests where runtime files may be put: the path chosen from the environment, the folders accepted
 * as private, the place of the report socket, and the folder's life in a separate process. Apart
 * from the path tests, each case lets MakeFolder set up what stands at the folder's name, makes
 * the call under test, and then checks the result on disk. The tests that set XDG_RUNTIME_DIR
 * change it for this whole process, so they unset it again when done. The last group runs a probe
 * program, because a folder that goes away at exit can only be checked from outside.
 */
#include "platform/RuntimePaths.h"
#include "platform/PipeSrv.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. RunProbe copies its entries for the probe.
extern char **environ;

namespace {

// An account that owns nothing of the test's: the other user of these tests.
constexpr uid_t kOtherUid = 65534;

struct RuntimeDirCase
{
    const char *name;
    const char *env; // null: unset
    bool usesEnv;
};

class RuntimeDirTest : public testing::TestWithParam<RuntimeDirCase>
{
};

TEST_P(RuntimeDirTest, UsesTheSessionFolderOnlyWhenItIsAPlainAbsolutePath)
{
    // A null env removes the variable, while an empty string sets it to nothing. Both must lead to
    // the folder in /tmp.
    if (GetParam().env)
        setenv("XDG_RUNTIME_DIR", GetParam().env, 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    // With /run/user/1000 the result is /run/user/1000/velmora. When the variable cannot be used,
    // user 1000 gets /tmp/velmora-1000.
    const QString expected = GetParam().usesEnv ? QString::fromUtf8(GetParam().env) + "/velmora"
                                                : QStringLiteral("/tmp/velmora-%1").arg(getuid());
    EXPECT_EQ(RuntimePaths::RuntimeDir(), expected);
    // Reached after a mismatch too, because EXPECT_EQ does not leave the test.
    unsetenv("XDG_RUNTIME_DIR");
}

// The last two paths are absolute and still refused: the folder's path ends up on a line of the
// ssh configuration, where a blank or a line break would split it.
const RuntimeDirCase kCases[] = {
    {"Set", "/run/user/1000", true},
    {"Unset", nullptr, false},
    {"Empty", "", false},
    {"Relative", "run/user", false},
    {"WithNewline", "/run/user/1\nProxyCommand x", false},
    {"WithBlank", "/run/my user", false},
};

INSTANTIATE_TEST_SUITE_P(Env, RuntimeDirTest, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Uses lstat, so a symbolic link is reported as a link and not as the folder it leads to. On
// failure the test is marked as failed but goes on with a zeroed result.
struct stat StatOf(const QString &strPath)
{
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(qPrintable(strPath), &st), 0) << qPrintable(strPath);
    return st;
}

// The mask 07777 takes in the setuid, setgid and sticky bits, so a folder with mode 01700 does not
// count as private either.
bool IsPrivateFolderOfOurs(const QString &strPath)
{
    const struct stat st = StatOf(strPath);
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700;
}

// What stands at the folder's name before it is asked for.
enum class EFolder
{
    Missing,
    OwnPrivate,
    OwnOpen,     // ours, mode 0777
    Foreign,     // another user's, mode 0700
    ForeignOpen, // another user's, mode 0777, as someone squatting /tmp would leave it
    LinkToOwn,   // a symbolic link to a private folder of ours
    PlainFile,
};

// Giving a folder to another user with chown takes root's rights, so other users skip these rows.
bool NeedsRoot(EFolder kind)
{
    return kind == EFolder::Foreign || kind == EFolder::ForeignOpen;
}

// Puts the row's kind of folder at strPath; strElsewhere is a private folder of
// ours for a link to point at.
bool MakeFolder(EFolder kind, const QString &strPath, const QString &strElsewhere)
{
    const QByteArray path = strPath.toLocal8Bit();
    switch (kind) {
    case EFolder::Missing:
        return true;
    case EFolder::OwnPrivate:
        return ::mkdir(path.constData(), 0700) == 0;
    case EFolder::OwnOpen:
        // mkdir reduces its mode by the umask: with 022, asking for 0777 would give 0755. chmod
        // sets the mode exactly, whatever the umask.
        return ::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), 0777) == 0;
    case EFolder::Foreign:
        return ::mkdir(path.constData(), 0700) == 0 &&
               ::chown(path.constData(), kOtherUid, kOtherUid) == 0;
    case EFolder::ForeignOpen:
        return ::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), 0777) == 0 &&
               ::chown(path.constData(), kOtherUid, kOtherUid) == 0;
    case EFolder::LinkToOwn:
        return ::symlink(strElsewhere.toLocal8Bit().constData(), path.constData()) == 0;
    case EFolder::PlainFile: {
        // O_EXCL makes the call fail when the name is already taken, as mkdir and symlink do by
        // themselves.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return fd >= 0 && ::close(fd) == 0;
    }
    }
    return false;
}

struct PrivateFolderCase
{
    const char *name;
    EFolder kind;
    bool accepted;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in its messages;
// without it, the raw bytes of the struct would be shown.
void PrintTo(const PrivateFolderCase &row, std::ostream *pOut)
{
    *pOut << row.name;
}

class PrivateFolderTest : public testing::TestWithParam<PrivateFolderCase>
{
protected:
    // Each case gets a new fixture and so an empty root, which is removed with its contents when
    // the fixture goes.
    QTemporaryDir m_root;
};

// A folder nobody else owns, reaches or points to is used (its mode set back to
// 0700); anything else is refused and left exactly as it was.
TEST_P(PrivateFolderTest, OnlyARealFolderOfOursBecomesPrivate)
{
    const PrivateFolderCase &row = GetParam();
    if (NeedsRoot(row.kind) && ::getuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    ASSERT_TRUE(m_root.isValid());
    const QString strElsewhere = m_root.filePath("elsewhere");
    ASSERT_EQ(::mkdir(qPrintable(strElsewhere), 0700), 0);
    const QString strFolder = m_root.filePath("velmora");
    ASSERT_TRUE(MakeFolder(row.kind, strFolder, strElsewhere)) << std::strerror(errno);
    struct stat before
    {
    };
    // With nothing at the path, StatOf would fail the test. The Missing row is an accepted one and
    // returns before the old state is compared.
    if (row.kind != EFolder::Missing)
        before = StatOf(strFolder);

    // Cleared so that the EACCES checked below must come from this call and not from an earlier
    // one.
    errno = 0;
    EXPECT_EQ(RuntimePaths::MakePrivateDir(strFolder), row.accepted);
    if (row.accepted) {
        EXPECT_TRUE(IsPrivateFolderOfOurs(strFolder));
        return;
    }
    // Checked before StatOf runs, because its lstat could change errno.
    EXPECT_EQ(errno, EACCES);
    const struct stat after = StatOf(strFolder);
    EXPECT_EQ(after.st_mode, before.st_mode) << "a refused folder keeps its mode";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_TRUE(IsPrivateFolderOfOurs(strElsewhere)) << "nothing changed behind a link";
}

INSTANTIATE_TEST_SUITE_P(Kinds, PrivateFolderTest,
                         testing::Values(PrivateFolderCase{"Missing", EFolder::Missing, true},
                                         PrivateFolderCase{"OwnPrivate", EFolder::OwnPrivate, true},
                                         PrivateFolderCase{"OwnOpen", EFolder::OwnOpen, true},
                                         PrivateFolderCase{"Foreign", EFolder::Foreign, false},
                                         PrivateFolderCase{"ForeignOpen", EFolder::ForeignOpen,
                                                           false},
                                         PrivateFolderCase{"LinkToOwn", EFolder::LinkToOwn, false},
                                         PrivateFolderCase{"PlainFile", EFolder::PlainFile, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ReportFolderCase
{
    const char *name;
    EFolder runtime; // what stands at $XDG_RUNTIME_DIR/velmora
    bool ownFolder;  // the process's own folder takes its place
};

void PrintTo(const ReportFolderCase &row, std::ostream *pOut)
{
    *pOut << row.name;
}

class ReportFolderTest : public testing::TestWithParam<ReportFolderCase>
{
protected:
    // Runs even when an ASSERT leaves the test body early, so the variable does not reach the next
    // test.
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

    QTemporaryDir m_root;
};

// The report socket and the client's configuration name a folder checked right
// then: the runtime folder when it is private, else this process's own folder,
// never one that another user owns or a link leads to.
TEST_P(ReportFolderTest, SocketLivesOnlyInAPrivateFolder)
{
    const ReportFolderCase &row = GetParam();
    if (NeedsRoot(row.runtime) && ::getuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    ASSERT_TRUE(m_root.isValid());
    const QString strRun = m_root.filePath("run");
    const QString strElsewhere = m_root.filePath("elsewhere");
    ASSERT_EQ(::mkdir(qPrintable(strRun), 0700), 0);
    ASSERT_EQ(::mkdir(qPrintable(strElsewhere), 0700), 0);
    ASSERT_TRUE(MakeFolder(row.runtime, strRun + "/velmora", strElsewhere));
    setenv("XDG_RUNTIME_DIR", qPrintable(strRun), 1);

    const QString strPath = RuntimePaths::ReportSocketPath("Velmora_1_2");
    const QFileInfo socket(strPath);
    // Stops here if the path is empty or has another name, since the checks below would then look
    // at the wrong folder.
    ASSERT_EQ(socket.fileName(), "Velmora_1_2") << qPrintable(strPath);
    const QString strFolder = socket.path();
    EXPECT_TRUE(IsPrivateFolderOfOurs(strFolder));
    if (row.ownFolder) {
        // The process's own folder carries a further part after the user id. The closing dash in
        // the prefix tells it apart from the fixed name /tmp/velmora-<uid>.
        EXPECT_NE(strFolder, RuntimePaths::RuntimeDir());
        EXPECT_TRUE(QFileInfo(strFolder).fileName().startsWith(
            QStringLiteral("velmora-%1-").arg(::getuid())))
            << qPrintable(strFolder);
    } else {
        EXPECT_EQ(strFolder, strRun + "/velmora");
    }
    // Another name must lead to the same folder. The server below is given only a name and has to
    // arrive at the path computed here, or the client would be sent to a place where nobody
    // listens.
    EXPECT_EQ(RuntimePaths::ReportSocketPath("other"), strFolder + "/other") << "one folder";

    CPipeSrv server;
    ASSERT_TRUE(server.Create("Velmora_1_2")) << std::strerror(errno);
    EXPECT_EQ(server.Path(), strPath) << "where the configuration sends the client";
    EXPECT_TRUE(QFileInfo::exists(strPath));
    EXPECT_TRUE(QDir(strElsewhere).isEmpty()) << "nothing was put behind a link";
    if (row.runtime == EFolder::Foreign) {
        EXPECT_TRUE(QDir(strRun + "/velmora").isEmpty()) << "nothing was put in a stranger's";
    }
    server.Stop();
}

// The rows with true are the kinds that MakePrivateDir refuses. A refusal must not end in an error
// here: the socket moves to the process's own folder and the server still starts.
INSTANTIATE_TEST_SUITE_P(RuntimeFolder, ReportFolderTest,
                         testing::Values(ReportFolderCase{"Missing", EFolder::Missing, false},
                                         ReportFolderCase{"Private", EFolder::OwnPrivate, false},
                                         ReportFolderCase{"LinkToOwn", EFolder::LinkToOwn, true},
                                         ReportFolderCase{"Foreign", EFolder::Foreign, true},
                                         ReportFolderCase{"ForeignOpen", EFolder::ForeignOpen,
                                                          true},
                                         ReportFolderCase{"PlainFile", EFolder::PlainFile, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The probe's report: the folder its threads got, then its mode and owner as the
// probe saw them while it ran.
struct ProbeRun
{
    // Stays -1 when the probe could not be started or did not exit normally, for example when a
    // signal ended it.
    int exitCode = -1;
    QStringList lines;
};

// Runs the probe with $XDG_RUNTIME_DIR and $TMPDIR set as given.
ProbeRun RunProbe(const QString &strRuntime, const QString &strTemp)
{
    // The probe gets an environment of its own, so the variables of this process stay as they are.
    std::vector<std::string> aEnv;
    for (char **pp = environ; *pp; ++pp) {
        const std::string strEntry = *pp;
        // rfind with position 0 tests for a prefix. The old entries are left out because, with two
        // of the same name, the probe might read the old one.
        if (strEntry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && strEntry.rfind("TMPDIR=", 0) != 0)
            aEnv.push_back(strEntry);
    }
    aEnv.push_back("XDG_RUNTIME_DIR=" + strRuntime.toStdString());
    aEnv.push_back("TMPDIR=" + strTemp.toStdString());
    // envp points into the strings of aEnv, so it is filled only after the last push_back; a later
    // one could move the strings and leave the pointers dangling.
    std::vector<char *> envp;
    for (std::string &strEntry : aEnv)
        envp.push_back(strEntry.data());
    envp.push_back(nullptr);

    ProbeRun run;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the probe. The copy that dup2 makes as its
    // standard output does not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // argv needs pointers to writable characters, so the path is copied into an array.
    char szProgram[] = VELMORA_REPORT_DIR_PROBE;
    char *argv[] = {szProgram, nullptr};
    pid_t pid = 0;
    const int nSpawn = ::posix_spawn(&pid, szProgram, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    QByteArray output;
    char buffer[512];
    // The read ends with 0 only when no write end is left, which is why this process closed its
    // own first. Reading to the end before waitpid also keeps the probe from blocking on a full
    // pipe. A failed spawn skips the loop.
    for (ssize_t n; nSpawn == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    // The wait also ensures that the probe has ended before a caller checks whether its folder is
    // gone.
    if (nSpawn == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    // Dropping empty parts removes the piece after the last line break, so the probe's two printed
    // lines give exactly two entries.
    run.lines = QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts);
    return run;
}

enum class EWhere
{
    Runtime, // the runtime folder
    TempDir, // a folder of the process's own in $TMPDIR
    Tmp,     // a folder of the process's own in /tmp
};

struct ProcessFolderCase
{
    const char *name;
    EFolder runtime;
    const char *tempName; // $TMPDIR, inside the test's folder
    EWhere where;
};

void PrintTo(const ProcessFolderCase &row, std::ostream *pOut)
{
    *pOut << row.name;
}

class ProcessFolderTest : public testing::TestWithParam<ProcessFolderCase>
{
protected:
    QTemporaryDir m_root;
};

// Many threads of one process get one folder; the process's own folder is made
// only when needed, private, and is gone once the process has ended.
TEST_P(ProcessFolderTest, OneFolderPerProcessRemovedAtExit)
{
    const ProcessFolderCase &row = GetParam();
    ASSERT_TRUE(m_root.isValid());
    const QString strRun = m_root.filePath("run");
    const QString strElsewhere = m_root.filePath("elsewhere");
    const QString strTemp = m_root.filePath(row.tempName);
    for (const QString &strFolder : {strRun, strElsewhere, strTemp})
        ASSERT_EQ(::mkdir(qPrintable(strFolder), 0700), 0);
    ASSERT_TRUE(MakeFolder(row.runtime, strRun + "/velmora", strElsewhere));

    const ProbeRun run = RunProbe(strRun, strTemp);
    ASSERT_EQ(run.exitCode, 0) << "1: the threads got different folders; 2: none";
    ASSERT_EQ(run.lines.size(), 2) << qPrintable(run.lines.join('\n'));
    const QString strFolder = run.lines[0];
    // The mode is printed in octal with the file type: 40000 for a directory plus 0700 gives
    // 40700. The 1 says that the folder belongs to the user the probe ran as.
    EXPECT_EQ(run.lines[1], "40700 1") << "a private folder of ours while the process ran";
    const QFileInfo folder(strFolder);
    switch (row.where) {
    case EWhere::Runtime:
        EXPECT_EQ(strFolder, strRun + "/velmora");
        EXPECT_TRUE(folder.isDir()) << "the fixed folder stays for the next process";
        break;
    case EWhere::TempDir:
    case EWhere::Tmp:
        // The process's own folder lies directly in $TMPDIR, or in /tmp when the path of $TMPDIR
        // cannot be used.
        EXPECT_EQ(folder.path(), row.where == EWhere::Tmp ? QStringLiteral("/tmp") : strTemp);
        EXPECT_TRUE(folder.fileName().startsWith(QStringLiteral("velmora-%1-").arg(::getuid())))
            << qPrintable(strFolder);
        EXPECT_FALSE(QFileInfo::exists(strFolder)) << "left behind at exit";
        break;
    }
    EXPECT_TRUE(QDir(strTemp).isEmpty());
    EXPECT_TRUE(QDir(strElsewhere).isEmpty());
}

// A link forces the process onto its own folder without root's rights, unlike a foreign folder, so
// these rows need no skip.
INSTANTIATE_TEST_SUITE_P(
    Processes, ProcessFolderTest,
    testing::Values(
        ProcessFolderCase{"PrivateRuntimeFolder", EFolder::Missing, "tmp", EWhere::Runtime},
        ProcessFolderCase{"LinkedRuntimeFolder", EFolder::LinkToOwn, "tmp", EWhere::TempDir},
        // The folder's path ends up on a line of the ssh configuration.
        ProcessFolderCase{"TempDirWithABlank", EFolder::LinkToOwn, "t mp", EWhere::Tmp}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
