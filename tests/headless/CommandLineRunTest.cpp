// The command line of velmora's headless mode and its help: what the program
// runs, what it prints, and its exit code, without any display.
#include "HeadlessHome.h"
#include "HeadlessProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct CommandLine
{
    const char *pszName;
    QStringList aArgs;
    int nExitCode;
    QString strOutput; // part of standard output
    QString strError;  // part of standard error
};

// Rows are named by their test names; ctest shows this instead of their bytes.
void PrintTo(const CommandLine &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CommandLine kCommandLines[] = {
    {"Help",
     {"--help"},
     0,
     "Usage: velmora --headless [--exit-after-connect] [--no-reconnect] FILE.tun",
     ""},
    {"HelpWinsOverTheRest", {"--headless", "--bogus", "--help"}, 0, "--exit-after-connect", ""},
    {"HeadlessWithoutFile", {"--headless"}, 1, "", "no tunnel file given"},
    {"TwoFiles", {"--headless", "a.tun", "b.tun"}, 1, "", "more than one tunnel file given"},
    {"UnknownOption", {"--headless", "--reconect", "a.tun"}, 1, "", "unknown option --reconect"},
    {"DashedFileAfterDoubleDash",
     {"--headless", "--", "-x.tun"},
     2,
     "",
     "Load File Error: -x.tun: "},
};

class CommandLineRunTest : public testing::TestWithParam<CommandLine>
{
};

TEST_P(CommandLineRunTest, ExitsWithItsCode)
{
    const CommandLine &line = GetParam();
    CHeadlessHome home;
    CHeadlessProcess velmora;
    ASSERT_TRUE(velmora.Run(home, line.aArgs));
    const QString strOutput = velmora.Lines().join('\n');
    const QString strError = velmora.ErrorText();
    SCOPED_TRACE(("stdout:\n" + strOutput + "\nstderr:\n" + strError).toStdString());
    EXPECT_TRUE(velmora.ExitedNormally());
    EXPECT_EQ(velmora.ExitCode(), line.nExitCode);
    EXPECT_TRUE(strOutput.contains(line.strOutput));
    EXPECT_TRUE(strError.contains(line.strError));
    if (line.strOutput.isEmpty()) {
        EXPECT_TRUE(strOutput.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineRunTest, testing::ValuesIn(kCommandLines),
                         [](const auto &info) { return std::string(info.param.pszName); });

// `velmora` runs the full program beside itself for all but the control
// commands; alone in a folder it says what it could not start.
TEST(FrontProgramRun, WithoutTheFullProgramSaysWhatIsMissing)
{
    CHeadlessHome home;
    const QString strAlone = home.FilePath(QStringLiteral("alone/velmora"));
    ASSERT_TRUE(QDir().mkpath(home.FilePath(QStringLiteral("alone"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BIN_DIR "/velmora"), strAlone));
    QProcess front;
    front.setProcessEnvironment(home.Environment());
    front.start(strAlone, {"--help"});
    ASSERT_TRUE(front.waitForFinished(10000));
    EXPECT_EQ(front.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(front.exitCode(), 127);
    EXPECT_TRUE(front.readAllStandardOutput().isEmpty());
    EXPECT_EQ(
        QString::fromLocal8Bit(front.readAllStandardError()),
        QStringLiteral("velmora: cannot start %1-app: No such file or directory\n").arg(strAlone));
}

} // namespace
