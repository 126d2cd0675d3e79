// velmora --import-ssh-config and --export-ssh-config as a user runs them.
#include "TreeDump.h"
#include "model/TunFile.h"
#include "model/TunModel.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The build supplies the folder as a string literal, which the compiler joins to "/velmora".
const QString kVelmora = QStringLiteral(VELMORA_BIN_DIR "/velmora");

struct CRun
{
    int nExitCode = -1;
    QString strOut;
    QString strErr;
};

// Gives each test a folder of its own and runs the real program in a process of its own. The
// failure table below builds on the same fixture.
class CommandLineTest : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Starts the program, waits until it ends and collects both output streams as text. A run that
    // fails to start or takes longer than 30 seconds is recorded as a failure, but the caller
    // still gets a result and goes on.
    CRun Run(const QStringList &args)
    {
        QProcess velmora;
        // Starts from the tester's environment and removes only what concerns the display, so the
        // program still finds its libraries and ssh.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display: the commands must not need one.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A platform such as "offscreen" set for the other tests would hide that a command needs a
        // display, so it is removed too.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        velmora.setProcessEnvironment(env);
        velmora.start(kVelmora, args);
        EXPECT_TRUE(velmora.waitForFinished(30000));
        return {velmora.exitCode(), QString::fromUtf8(velmora.readAllStandardOutput()),
                QString::fromUtf8(velmora.readAllStandardError())};
    }

    // The file is closed when the local QFile goes out of scope, so its contents are on disk
    // before the caller starts the program.
    QString Write(const QString &strName, const QByteArray &text)
    {
        QFile file(dir.filePath(strName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }

    QTemporaryDir dir;
};

TEST_F(CommandLineTest, ImportWritesATunnelFileAndTheSummary)
{
    // One forward can be kept in the tree and the other listens on a Unix socket, which can't, so
    // one run shows both kinds of summary line.
    const QString strConfig = Write("config", "Host web\n  HostName web.example\n  User ann\n"
                                              "  LocalForward 8080 intra:80\n"
                                              "  LocalForward /tmp/x.sock intra:81\n");
    const QString strTun = dir.filePath("out.tun");
    const CRun run = Run({"--import-ssh-config", strConfig, "--output", strTun});
    EXPECT_EQ(run.nExitCode, 0) << qPrintable(run.strErr);
    EXPECT_TRUE(run.strOut.contains("imported: Host web: server ann@web.example:22"))
        << qPrintable(run.strOut);
    EXPECT_TRUE(run.strOut.contains("imported: Host web: tunnel L8080:intra:80"));
    EXPECT_TRUE(run.strOut.contains("skipped: Host web: localforward /tmp/x.sock"));
    // The server and its tunnel are the two imported entries; the socket forward is the one
    // skipped.
    EXPECT_TRUE(run.strOut.contains("2 imported, 1 skipped"));
    CTunModel model;
    QString strReason;
    // Reads the file back with the model's own loader, so the test covers what was saved and not
    // just what the summary claims.
    ASSERT_TRUE(TunFile::Load(strTun, model, &strReason)) << qPrintable(strReason);
    EXPECT_EQ(TreeDump(model), "Internet\n  ann@web.example:22\n    L8080:intra:80\n");

    // Then back out: the same forward, written for ssh, to standard output.
    const CRun exported = Run({"--export-ssh-config", strTun});
    // The block is now called "web.example": the tree keeps the host name but not the alias "web".
    // The listening side is written as localhost:8080, because the tunnel is bound to localhost
    // only.
    EXPECT_EQ(exported.nExitCode, 0) << qPrintable(exported.strErr);
    EXPECT_TRUE(exported.strOut.contains("Host web.example\n  HostName web.example\n  Port 22\n"
                                         "  User ann\n  LocalForward localhost:8080 intra:80\n"))
        << qPrintable(exported.strOut);
    const QString strOut = dir.filePath("ssh_config");
    EXPECT_EQ(Run({"--export-ssh-config", strTun, "--output", strOut}).nExitCode, 0);
    QFile written(strOut);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // With --output the file must hold exactly what went to standard output without it.
    EXPECT_EQ(QString::fromUtf8(written.readAll()), exported.strOut);
}

struct CFailureCase
{
    const char *pszName;
    QStringList args; // "@DIR@" stands for the test's folder
    // The rows expect 1 where the command line itself is wrong and 2 where the command was
    // understood but a file kept it from succeeding.
    int nExitCode;
    const char *pszError;
    // An empty string skips this check, for rows that name no new output file.
    const char *pszNotWritten; // a file in @DIR@ that must not exist afterwards
};

void PrintTo(const CFailureCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Takes the parameter through WithParamInterface because CommandLineTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class CommandLineFailureTest : public CommandLineTest,
                               public testing::WithParamInterface<CFailureCase>
{
};

// Prepares the same three files for each row, runs the command and expects the reason on standard
// error with nothing on standard output.
TEST_P(CommandLineFailureTest, SaysWhyAndWritesNothing)
{
    // An option ssh does not know makes ssh -G reject the whole file.
    Write("refused", "Host a\n  NoSuchOption yes\n");
    CTunModel model;
    _TUNDATA *pInternet = model.Add({TUN_INTERNET, {}, "Internet", 0, 0, FWD_LOCAL, 1}, nullptr);
    // The blank in the host name is what the export refuses. Saving accepts it, so the refusal has
    // to come from the export.
    model.Add({TUN_SERVER, "u", "bad host", 22, 0, FWD_LOCAL, 1}, pInternet);
    ASSERT_TRUE(TunFile::Save(model, dir.filePath("badnames.tun")));
    // Serves twice: as an output that must not be overwritten, and as an input that is no tunnel
    // file.
    Write("existing.tun", "keep me");

    // The folder is only known at run time, so the placeholder in the table is replaced here.
    QStringList args;
    for (const QString &strArg : GetParam().args)
        args << QString(strArg).replace("@DIR@", dir.path());
    const CRun run = Run(args);
    EXPECT_EQ(run.nExitCode, GetParam().nExitCode);
    EXPECT_TRUE(run.strErr.contains(GetParam().pszError)) << qPrintable(run.strErr);
    EXPECT_TRUE(run.strOut.isEmpty()) << qPrintable(run.strOut);
    // Looks at the first character, which is the terminating zero for an empty string.
    if (*GetParam().pszNotWritten) {
        EXPECT_FALSE(QFile::exists(dir.filePath(GetParam().pszNotWritten)));
    }
    // Checked after each run, not only in the row that names this file as its output.
    QFile kept(dir.filePath("existing.tun"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
}

// In ExistingOutputKept the configuration would be refused as well, yet the message has to be
// about the existing output. StrayArgument uses a tunnel file that the export would refuse with 2;
// the expected 1 shows that the arguments are judged first.
INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLineFailureTest,
    testing::Values(
        CFailureCase{"RefusedConfig",
                     {"--import-ssh-config", "@DIR@/refused", "--output", "@DIR@/o.tun"},
                     2,
                     "nosuchoption",
                     "o.tun"},
        CFailureCase{"MissingConfig",
                     {"--import-ssh-config", "@DIR@/none", "--output", "@DIR@/o.tun"},
                     2,
                     "cannot read",
                     "o.tun"},
        CFailureCase{
            "ImportWithoutOutput", {"--import-ssh-config", "@DIR@/refused"}, 1, "--output", ""},
        CFailureCase{"ExistingOutputKept",
                     {"--import-ssh-config", "@DIR@/refused", "--output", "@DIR@/existing.tun"},
                     2,
                     "not overwritten",
                     ""},
        CFailureCase{"BadNamesRefused",
                     {"--export-ssh-config", "@DIR@/badnames.tun", "--output", "@DIR@/cfg"},
                     2,
                     "refused: server \"u@bad host:22\"",
                     "cfg"},
        CFailureCase{"UnloadableTunnelFile",
                     {"--export-ssh-config", "@DIR@/existing.tun", "--output", "@DIR@/cfg"},
                     2,
                     "cannot load",
                     "cfg"},
        CFailureCase{"ExportWithoutFile", {"--export-ssh-config"}, 1, "needs the tunnel file", ""},
        CFailureCase{"StrayArgument",
                     {"--export-ssh-config", "@DIR@/badnames.tun", "extra"},
                     1,
                     "unexpected argument",
                     ""}),
    [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
