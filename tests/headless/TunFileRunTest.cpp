// Tunnel files of both layouts, good and damaged, run through
// `velmora --headless --exit-after-connect` with the scripted client.
#include "HeadlessHome.h"
#include "HeadlessProcess.h"
#include "LoopbackSshd.h"
#include "TunBytes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ostream>

#include <map>

namespace {

using namespace TunBytes;

// User, host and port must match kAlpha, "ann@alpha:22", from which the expected lines are built.
TunRecord Alpha(std::vector<TunRecord> aChildren = {})
{
    return Server(QStringLiteral("ann"), QStringLiteral("alpha"), std::move(aChildren));
}
TunRecord Beta()
{
    return Server(QStringLiteral("cy"), QStringLiteral("beta"));
}
TunRecord Gamma()
{
    return Chained(QStringLiteral("bob"), QStringLiteral("gamma"), 2222);
}

// Builds the chain from the inside out: each round wraps the record so far as the only child of a
// new one. Nested(70) thus gives 71 records below the Internet node, one inside the other.
QByteArray Nested(int nDepth)
{
    TunRecord record = Chained(QStringLiteral("d"), QStringLiteral("deep"), 2000);
    for (int i = 0; i < nDepth; ++i) {
        TunRecord outer = Chained(QStringLiteral("d"), QStringLiteral("deep"), 2000);
        outer.aChildren.push_back(std::move(record));
        record = std::move(outer);
    }
    record.nType = 1;
    return File(Internet({std::move(record)}));
}

// The user name claims 0xfffffff0 bytes while only the two of "ab" follow, so the length has to be
// checked against what is left before it is used.
QByteArray HugeTextLength()
{
    QByteArray bytes("\0\0\0\2", 4);
    U32(bytes, 0);           // the Internet node
    U32(bytes, 0xfffffff0u); // a user name of nearly 4 GiB
    bytes.append("ab");
    return bytes;
}

QByteArray HugeChildCount()
{
    QByteArray bytes = File(Internet({}));
    // Record() writes the child count last, and this node has no children, so the final four bytes
    // are the count. They are replaced by 0x7fffffff, with no child record after them.
    bytes.chop(4);
    U32(bytes, 0x7fffffff);
    return bytes;
}

// One tunnel file and what the run must make of it. With exit code 2 the test expects nothing on
// standard output and doesn't look at aSummary or aConsole; with another code it expects nothing
// on standard error.
struct FileRun
{
    const char *pszName;
    QByteArray (*pfnBytes)(); // null: there is no file
    int nExitCode;
    // Lines that come one after the other: the states after the connect-all.
    QStringList aSummary;
    // Further lines that must be there (the servers' console text).
    QStringList aConsole;
    QString strError; // part of standard error
};

// Rows are named by their test names; ctest shows this instead of their bytes.
void PrintTo(const FileRun &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const std::map<QString, QByteArray> kScripts = {
    {QStringLiteral("alpha"), "config LocalForward\n" + CHeadlessHome::LoginScript("alpha up")},
    {QStringLiteral("beta"), CHeadlessHome::LoginScript("beta up")},
    {QStringLiteral("gamma"), CHeadlessHome::LoginScript("gamma up")},
    {QStringLiteral("deep"), CHeadlessHome::LoginScript("deep up")},
};

const FileRun kRuns[] = {
    {"CurrentLayout",
     [] {
         return File(Internet({Alpha(), Beta()}));
     },
     0,
     {kAlpha + ": connected", kBeta + ": connected"},
     {"[" + kAlpha + "] alpha up", "[" + kBeta + "] beta up"},
     {}},
    {"CurrentLayoutTunnelOnAllInterfaces",
     [] { return File(Internet({Alpha({LocalTunnel(8080, "web", 80, false)})})); },
     0,
     {kAlpha + ": connected"},
     {"[" + kAlpha + "] LocalForward *:8080 web:80"},
     {}},
    {"FirstLayoutTunnelOnLoopbackOnly",
     [] {
         // LocalTunnel gets false as in the row above, but the first layout has no field for it,
         // so Record() leaves it out. The forward must then show as "8080 web:80" and not as
         // "*:8080 web:80".
         return File(Internet({Alpha({LocalTunnel(8080, "web", 80, false)}), Beta()}), false);
     },
     0,
     {kAlpha + ": connected", kBeta + ": connected"},
     {"[" + kAlpha + "] LocalForward 8080 web:80", "[" + kBeta + "] beta up"},
     {}},
    {"NoServers", [] { return File(Internet({})); }, 0, {}, {}, {}},
    {"MissingFile", nullptr, 2, {}, {}, "No such file"},
    {"EmptyFile", [] { return QByteArray(); }, 2, {}, {}, "ends in the middle of a record"},
    {"ShortRead",
     [] {
         // Beta's child count is the last field of the file. Chopping three of its four bytes
         // leaves one, so the file ends inside a number, after the rest of both servers.
         return File(Internet({Alpha(), Beta()})).chopped(3);
     },
     2,
     {},
     {},
     "ends in the middle of a record"},
    {"HugeTextLength", HugeTextLength, 2, {}, {}, "longer than the rest of the file"},
    {"HugeChildCount", HugeChildCount, 2, {}, {}, "more than the rest of the file holds"},
    {"NestedTooDeep", [] { return Nested(70); }, 2, {}, {}, "nested deeper than"},
    {"TopIsNotInternet",
     [] { return File(Alpha()); },
     2,
     {},
     {},
     "does not start with the Internet node"},
};

class TunFileRunTest : public testing::TestWithParam<FileRun>
{
};

// Looks for aBlock as consecutive lines, so a line in between or another order fails. An empty
// block matches at index 0 even when there are no lines; a block longer than aLines never enters
// the loop and gives false.
bool ContainsBlock(const QStringList &aLines, const QStringList &aBlock)
{
    for (qsizetype i = 0; i + aBlock.size() <= aLines.size(); ++i) {
        if (aLines.mid(i, aBlock.size()) == aBlock)
            return true;
    }
    return false;
}

TEST_P(TunFileRunTest, PrintsTheStatesAndEndsWithItsExitCode)
{
    const FileRun &run = GetParam();
    CHeadlessHome home;
    for (const auto &[strHost, script] : kScripts)
        home.WriteScript(strHost, script);
    // Without pfnBytes the path is only named and no file is written, so the program meets a
    // missing file.
    const QString strFile = run.pfnBytes
                                ? home.WriteFile(QStringLiteral("servers.tun"), run.pfnBytes())
                                : home.FilePath(QStringLiteral("missing.tun"));

    CHeadlessProcess velmora;
    ASSERT_TRUE(velmora.Run(home, {"--headless", "--exit-after-connect", strFile}));
    const QStringList aLines = velmora.Lines();
    const QString strError = velmora.ErrorText();
    SCOPED_TRACE(("stdout:\n" + aLines.join('\n') + "\nstderr:\n" + strError).toStdString());

    EXPECT_TRUE(velmora.ExitedNormally());
    EXPECT_EQ(velmora.ExitCode(), run.nExitCode);
    EXPECT_TRUE(strError.contains(run.strError));
    if (run.nExitCode == 2) {
        EXPECT_TRUE(strError.startsWith("Load File Error: " + strFile + ": "));
        EXPECT_TRUE(aLines.isEmpty()); // no client ran: nothing was connected
    } else {
        EXPECT_TRUE(strError.isEmpty());
        EXPECT_TRUE(ContainsBlock(aLines, run.aSummary));
        for (const QString &strLine : run.aConsole)
            EXPECT_TRUE(aLines.contains(strLine)) << strLine.toStdString();
        // Every server was disconnected before the end.
        for (const QString &strEntry : run.aSummary) {
            // Splits at a colon with a space, not at the bare colon inside the label:
            // "ann@alpha:22: connected" gives "ann@alpha:22".
            const QString strServer = strEntry.section(QStringLiteral(": "), 0, 0);
            EXPECT_TRUE(aLines.contains("[" + strServer + "] Closed"));
            EXPECT_EQ(velmora.LastStateOf(strServer), "disconnected");
        }
    }
    // Checked for refused files as well as good ones: neither may leave processes or temporary
    // files.
    EXPECT_TRUE(CHeadlessProcess::Leftovers().empty());
    EXPECT_TRUE(home.TemporaryFiles().isEmpty()) << home.TemporaryFiles().join(' ').toStdString();
}

// pszName becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, TunFileRunTest, testing::ValuesIn(kRuns),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A chained server is connected after its parent, through the port its
// parent's client holds (a free one: other runs may go on beside this one),
// before the next server.
TEST(TunFileRunChain, ChainedServerInTreeOrder)
{
    CHeadlessHome home;
    home.WriteScript(QStringLiteral("alpha"),
                     "forward gamma\n" + CHeadlessHome::LoginScript("alpha up"));
    home.WriteScript(QStringLiteral("gamma"), CHeadlessHome::LoginScript("gamma up"));
    home.WriteScript(QStringLiteral("beta"), CHeadlessHome::LoginScript("beta up"));
    const uint16_t nPort = FreeLoopbackPort();
    ASSERT_NE(nPort, 0);
    // The port is picked at run time, so kGamma with its fixed 2222 doesn't fit. The label is
    // built from the port that also goes into the file: 40001 would give "L40001:bob@gamma:22".
    const QString strGamma = GammaLabel(nPort);
    const QString strFile = home.WriteFile(
        QStringLiteral("s.tun"),
        File(Internet(
            {Alpha({Chained(QStringLiteral("bob"), QStringLiteral("gamma"), nPort)}), Beta()})));

    CHeadlessProcess velmora;
    ASSERT_TRUE(velmora.Run(home, {"--headless", "--exit-after-connect", strFile}));
    const QStringList aLines = velmora.Lines();
    SCOPED_TRACE(aLines.join('\n').toStdString());
    EXPECT_EQ(velmora.ExitCode(), 0);
    // The three lines must stand directly one after the other, which shows the order: the chained
    // server comes up between its parent and beta, although beta is alpha's sibling.
    EXPECT_TRUE(ContainsBlock(
        aLines, {kAlpha + ": connected", strGamma + ": connected", kBeta + ": connected"}));
    EXPECT_TRUE(aLines.contains("[" + strGamma + "] gamma up"));
    EXPECT_TRUE(CHeadlessProcess::Leftovers().empty());
}

// A server that does not connect makes the run fail with 3, and the lines say
// which one; the chained server behind it fails too, without a client of its
// own: it is reached through its parent only.
TEST(TunFileRunFailure, NotEveryServerConnectedEndsWithThree)
{
    CHeadlessHome home;
    home.WriteScript(QStringLiteral("alpha"), CHeadlessHome::FailingScript("no route"));
    // This script should never run. A client started for gamma would print "no forward", and the
    // check below that the line is absent would fail.
    home.WriteScript(QStringLiteral("gamma"), CHeadlessHome::FailingScript("no forward"));
    home.WriteScript(QStringLiteral("beta"), CHeadlessHome::LoginScript("beta up"));
    const QString strFile =
        home.WriteFile(QStringLiteral("s.tun"), File(Internet({Alpha({Gamma()}), Beta()})));

    CHeadlessProcess velmora;
    ASSERT_TRUE(velmora.Run(home, {"--headless", "--exit-after-connect", strFile}));
    const QStringList aLines = velmora.Lines();
    SCOPED_TRACE(aLines.join('\n').toStdString());
    // One failed branch is enough for 3, although beta connected; the table above expects 2 where
    // the file itself is refused.
    EXPECT_EQ(velmora.ExitCode(), 3);
    EXPECT_TRUE(
        ContainsBlock(aLines, {kAlpha + ": failed", kGamma + ": failed", kBeta + ": connected"}));
    EXPECT_TRUE(aLines.contains("[" + kAlpha + "] no route"));
    EXPECT_FALSE(aLines.contains("[" + kGamma + "] no forward")) << "its client was started";
    EXPECT_TRUE(std::any_of(aLines.begin(), aLines.end(), [](const QString &strLine) {
        return strLine.startsWith("[" + kGamma + "] Not connected: its parent server ");
    }));
    EXPECT_EQ(velmora.LastStateOf(kBeta), "disconnected");
    EXPECT_TRUE(CHeadlessProcess::Leftovers().empty());
}

} // namespace
