// A tree larger than the soft limit of open files allows: the program lifts
// the soft limit to the hard one by itself, and where the hard limit still
// stops a connect, the server's console says which limit it met.
#include "HeadlessHome.h"
#include "HeadlessProcess.h"
#include "TunBytes.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>
#include <sys/resource.h>

namespace {

using namespace TunBytes;

constexpr int kServers = 40;
// Far fewer than kServers connected clients need; enough for the program to
// start and load its file (two descriptors per server) and connect a few.
constexpr uint64_t kFewFiles = 160;

struct LimitRun
{
    const char *pszName;
    uint64_t nHard; // 0: the test's own hard limit
    bool bEveryServerConnects;
};

void PrintTo(const LimitRun &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class OpenFileLimitRunTest : public testing::TestWithParam<LimitRun>
{
};

TEST_P(OpenFileLimitRunTest, LiftsTheSoftLimitAndNamesTheHardOne)
{
    const LimitRun &run = GetParam();
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    const uint64_t nHard = run.nHard != 0 ? run.nHard : uint64_t(own.rlim_max);
    if (run.nHard == 0 && nHard < 1024)
        GTEST_SKIP() << "the hard limit of open files here is " << nHard;
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker reads a vtable's memory through a pipe of
    // its own before it trusts it. In a program that has used up its
    // descriptors that pipe cannot be made, and a sound object reads as one
    // with an invalid vptr (a report no suppression reaches). The release run
    // covers this row.
    if (run.nHard != 0)
        GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif

    CHeadlessHome home;
    std::vector<TunRecord> aServers;
    for (int i = 0; i < kServers; ++i) {
        const QString strHost = QStringLiteral("h%1").arg(i);
        home.WriteScript(strHost, CHeadlessHome::LoginScript(strHost.toUtf8() + " up"));
        aServers.push_back(Server(QStringLiteral("u"), strHost));
    }
    const QString strFile = home.WriteFile(QStringLiteral("many.tun"), File(Internet(aServers)));

    CHeadlessProcess velmora;
    velmora.LimitOpenFiles(kFewFiles, nHard);
    ASSERT_TRUE(velmora.Run(home, {"--headless", "--exit-after-connect", strFile}));
    const QStringList aLines = velmora.Lines();
    SCOPED_TRACE(aLines.join('\n').toStdString());
    ASSERT_TRUE(velmora.ExitedNormally()) << velmora.ErrorText().toStdString();

    // The client, its configuration file or its report folder may be what
    // the limit stops; each says which limit it met.
    const QRegularExpression limitLine(
        QStringLiteral("^\\[(u@h\\d+:22)\\] Cannot [^:]+: Velmora has reached its limit of %1 "
                       "open files \\(ulimit -n\\)$")
            .arg(kFewFiles));
    int nConnected = 0;
    for (int i = 0; i < kServers; ++i)
        nConnected += velmora.CountLines(QStringLiteral("u@h%1:22: connected").arg(i)) > 0;
    if (run.bEveryServerConnects) {
        EXPECT_EQ(velmora.ExitCode(), 0) << velmora.ErrorText().toStdString();
        EXPECT_EQ(nConnected, kServers);
        EXPECT_EQ(aLines.indexOf(limitLine), -1);
    } else {
        EXPECT_EQ(velmora.ExitCode(), 3) << velmora.ErrorText().toStdString();
        EXPECT_GT(nConnected, 0) << "the limit stopped more than it had to";
        EXPECT_LT(nConnected, kServers);
        // Every server the limit stopped says so, and failed like any connect.
        int nStopped = 0;
        for (const QString &strLine : aLines) {
            const QRegularExpressionMatch match = limitLine.match(strLine);
            if (!match.hasMatch())
                continue;
            ++nStopped;
            EXPECT_EQ(velmora.CountLines(match.captured(1) + ": connected"), 0)
                << strLine.toStdString();
            EXPECT_GE(velmora.CountLines(match.captured(1) + ": failed"), 1)
                << strLine.toStdString();
        }
        EXPECT_GT(nStopped, 0);
        EXPECT_EQ(aLines.filter(QStringLiteral("Too many open files")).size(), 0);
    }
    EXPECT_TRUE(CHeadlessProcess::Leftovers().empty());
}

const LimitRun kLimitRuns[] = {
    {"SoftLimitIsLiftedToTheHardOne", 0, true},
    {"HardLimitStopsSomeConnectsAndSaysWhich", kFewFiles, false},
};

INSTANTIATE_TEST_SUITE_P(Limits, OpenFileLimitRunTest, testing::ValuesIn(kLimitRuns),
                         [](const testing::TestParamInfo<LimitRun> &info) {
                             return std::string(info.param.pszName);
                         });

} // namespace
