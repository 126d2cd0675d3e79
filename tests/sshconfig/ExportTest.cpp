// The configuration written from a tree: ssh reads it as the tree means it,
// and reading it back gives the same tree.
#include "TreeDump.h"
#include "model/TunModel.h"
#include "sshconfig/SshConfigExport.h"
#include "sshconfig/SshConfigImport.h"
#include "sshconfig/SshGRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The values after the port are the listening port, the forward kind and the localhost flag, which
// have no use for a server and get neutral values.
CTunFields Server(const QString &strUser, const QString &strHost, uint32_t nPort)
{
    return {TUN_SERVER, strUser, strHost, nPort, 0, FWD_LOCAL, 1};
}

// Same as Server except for the type; the jump host is not a field but follows from the parent the
// entry is added under.
CTunFields Chained(const QString &strUser, const QString &strHost, uint32_t nPort)
{
    return {TUN_CHAINED, strUser, strHost, nPort, 0, FWD_LOCAL, 1};
}

// Takes the listening port before the destination, as ssh writes a forward, whereas the fields
// hold the destination first. A dynamic forward has no destination and passes an empty host and
// port 0.
CTunFields Tunnel(int32_t nType, uint32_t nListen, const QString &strHost, uint32_t nPort,
                  bool bLocalhostOnly = true)
{
    return {TUN_TUNNEL, {}, strHost, nPort, nListen, nType, bLocalhostOnly ? 1 : 0};
}

// Holds one tree and one folder per test, and is the base of the refusal tests below as well.
class ExportTest : public testing::Test
{
protected:
    // The Internet entry has no parent and must come first, since the servers are added beneath
    // it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        internet =
            model.Add({TUN_INTERNET, {}, QStringLiteral("Internet"), 0, 0, FWD_LOCAL, 1}, nullptr);
    }

    // A tree in the order an import gives: a server's dynamic, local and
    // remote forwards (as ssh -G lists them), then its chained servers.
    void BuildTree()
    {
        // gate.example carries a chained server, which carries another, so the export has to write
        // jumps two levels deep.
        _TUNDATA *pGate = model.Add(Server("gus", "gate.example", 2200), internet);
        model.Add(Tunnel(FWD_DYNAMIC, 1080, {}, 0), pGate);
        model.Add(Tunnel(FWD_LOCAL, 8080, "intra", 80), pGate);
        // The false opens the listening port to other machines; the export must then write the
        // address "*" instead of localhost.
        model.Add(Tunnel(FWD_LOCAL, 8443, "intra", 443, false), pGate);
        model.Add(Tunnel(FWD_REMOTE, 9090, "localhost", 22), pGate);
        model.Add(Tunnel(FWD_REMOTE, 9091, "localhost", 23, false), pGate);
        _TUNDATA *pMid = model.Add(Chained("mo", "10.0.0.2", 22), pGate);
        model.Add(Tunnel(FWD_LOCAL, 5432, "db", 5432), pMid);
        _TUNDATA *pDeep = model.Add(Chained("dee", "10.0.1.3", 2222), pMid);
        model.Add(Tunnel(FWD_LOCAL, 6000, "app", 80), pDeep);
        // Two servers with one host name get aliases of their own.
        model.Add(Server("ann", "web.example", 22), internet);
        // Same host name as the server before it but another user and port, so the two blocks need
        // different Host names or ssh would mix their settings.
        _TUNDATA *pWeb2 = model.Add(Server("bob", "web.example", 2022), internet);
        model.Add(Tunnel(FWD_REMOTE, 7000, "localhost", 7000), pWeb2);
    }

    // Exports the tree as it stands and returns the path of the written file. A refusal fails the
    // test but the text is still written, and the file is closed on return, ready for ssh to read.
    QString WriteExport()
    {
        QString strText;
        QStringList refused;
        EXPECT_TRUE(ExportSshConfig(model, strText, refused)) << qPrintable(refused.join('\n'));
        const QString strPath = dir.filePath(QStringLiteral("exported"));
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(strText.toUtf8());
        return strPath;
    }

    QTemporaryDir dir;
    CTunModel model;
    // Set in SetUp; it is the parent of each top-level server in these tests.
    _TUNDATA *internet = nullptr;
};

// Compares dumps of the two trees, so a forward's kind, ports, destination, bind and place in the
// chain all have to survive the way out and back.
TEST_F(ExportTest, ImportOfTheExportGivesTheSameTree)
{
    BuildTree();
    const QString strPath = WriteExport();
    CTunModel back;
    CSshConfigSummary summary;
    QString strError;
    // The target model starts out empty, without an Internet entry, so the import has to create
    // that one too for the dumps to match.
    ASSERT_TRUE(ImportSshConfig(strPath, back, summary, &strError)) << qPrintable(strError);
    EXPECT_EQ(TreeDump(back), TreeDump(model));
    // Nothing the export writes may be something the import can't take.
    EXPECT_TRUE(summary.skipped.isEmpty()) << qPrintable(summary.skipped.join('\n'));
}

struct CSshGExpectation
{
    const char *pszAlias;
    // Compared as whole lines, so a longer line that merely contains the text does not count.
    QStringList lines; // lines ssh -G must print for the alias
    // Compared with the start of each line, so a keyword alone, such as "proxyjump", rules out
    // that option with any value.
    QStringList absent;
};

// ssh itself reads the forwards and jump hosts the tree means.
TEST_F(ExportTest, SshReadsTheForwardsAndJumpHosts)
{
    BuildTree();
    const QString strPath = WriteExport();
    const CSshGExpectation expected[] = {
        {"gate.example",
         {"user gus", "hostname gate.example", "port 2200", "dynamicforward [localhost]:1080",
          "localforward [localhost]:8080 [intra]:80", "localforward [*]:8443 [intra]:443",
          "remoteforward 9090 [localhost]:22", "remoteforward [*]:9091 [localhost]:23"},
         {"proxyjump"}},
        {"10.0.0.2",
         {"user mo", "hostname 10.0.0.2", "proxyjump gate.example",
          "localforward [localhost]:5432 [db]:5432"},
         {"localforward [localhost]:8080"}},
        {"10.0.1.3",
         {"user dee", "port 2222", "proxyjump [10.0.0.2]",
          "localforward [localhost]:6000 [app]:80"},
         {}},
        {"web.example", {"user ann", "port 22"}, {"remoteforward"}},
        {"web.example-2",
         {"user bob", "hostname web.example", "port 2022", "remoteforward 7000 [localhost]:7000"},
         {}},
    };
    const CSshGRunner runner(strPath);
    for (const CSshGExpectation &row : expected) {
        QByteArray output;
        QString strError;
        // Stops at the first alias ssh can't resolve, since there would be no output to compare.
        ASSERT_TRUE(runner.Resolve(row.pszAlias, {}, output, &strError)) << qPrintable(strError);
        const QStringList lines = QString::fromUtf8(output).split('\n');
        for (const QString &strLine : row.lines)
            EXPECT_TRUE(lines.contains(strLine)) << row.pszAlias << ": " << qPrintable(strLine);
        // Each forbidden start is tried against each printed line, so a single stray forward is
        // enough to fail.
        for (const QString &strStart : row.absent) {
            for (const QString &strLine : lines)
                EXPECT_FALSE(strLine.startsWith(strStart))
                    << row.pszAlias << ": " << qPrintable(strLine);
        }
    }
}

struct CRefusedCase
{
    const char *pszName;
    CTunFields server;
    // Added beneath the server; for rows about the server's own name it is kNoTunnel.
    CTunFields tunnel; // nType TUN_ROOT: none
    QString strNever;  // text that must not be in the output
};

void PrintTo(const CRefusedCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Combines the tree fixture with a parameter, without deriving from testing::Test twice.
class ExportRefusedTest : public ExportTest, public testing::WithParamInterface<CRefusedCase>
{
};

// The entry gives one line naming it and why; nothing of it is written, and a
// safe server beside it still is.
TEST_P(ExportRefusedTest, NeverWritesTheName)
{
    const CRefusedCase &row = GetParam();
    _TUNDATA *pServer = model.Add(row.server, internet);
    // The default-made kNoTunnel has type TUN_ROOT, which no real tunnel has, so it can mark the
    // absence of one.
    if (row.tunnel.nType != TUN_ROOT)
        model.Add(row.tunnel, pServer);
    // Added after the refused entry, so it also shows that the export goes on past a refusal.
    model.Add(Server("ok", "fine.example", 22), internet);
    QString strText;
    QStringList refused;
    // False means that something was refused, not that there is no text: strText still holds the
    // servers that could be written.
    EXPECT_FALSE(ExportSshConfig(model, strText, refused));
    // One line per refused entry; the loop below reads the first, so the count has to be right
    // before it.
    ASSERT_EQ(refused.size(), 1) << qPrintable(refused.join('\n'));
    EXPECT_FALSE(strText.contains(row.strNever)) << qPrintable(strText);
    EXPECT_TRUE(strText.contains(QStringLiteral("Host fine.example\n")));
    // The name can hold line ends, control characters or letters beyond ASCII, and the line has to
    // show it using printable ASCII alone, 0x20 to 0x7e.
    for (const QChar c : refused.front())
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7f) << "the line shows the name safely";
}

// Value-initialised, so the test relies on the default type being TUN_ROOT.
const CTunFields kNoTunnel{};

// The characters refused here mean something to ssh or would split the line. Written as it is, the
// user "u\nLocalForward 1 x:1" would add a forward of its own to the block. A listening port of 0
// leaves the choice of port open, and such a tunnel is refused although its server has a plain
// name. HostNoneUpper looks for "dst8", the tunnel's destination, to show that a refused server's
// tunnels are not written either.
INSTANTIATE_TEST_SUITE_P(
    Names, ExportRefusedTest,
    testing::Values(CRefusedCase{"BlankInHost", Server("u", "two words", 22), kNoTunnel,
                                 "two words"},
                    CRefusedCase{"QuoteInUser", Server("u\"x", "h1", 22), kNoTunnel, "u\"x"},
                    CRefusedCase{"StarInHost", Server("u", "h*", 22), kNoTunnel, "h*"},
                    CRefusedCase{"QuestionMark", Server("u", "h?", 22), kNoTunnel, "h?"},
                    CRefusedCase{"Negation", Server("u", "!h", 22), kNoTunnel, "!h"},
                    CRefusedCase{"Percent", Server("u%n", "h2", 22), kNoTunnel, "u%n"},
                    CRefusedCase{"Comma", Server("u", "a,b", 22), kNoTunnel, "a,b"},
                    CRefusedCase{"LeadingDash", Server("u", "-oProxyCommand=x", 22), kNoTunnel,
                                 "-oProxyCommand"},
                    CRefusedCase{"NewlineInUser", Server("u\nLocalForward 1 x:1", "h3", 22),
                                 kNoTunnel, "LocalForward 1"},
                    CRefusedCase{"ControlInHost", Server("u", QStringLiteral("h\x01x"), 22),
                                 kNoTunnel, "h\x01x"},
                    CRefusedCase{"BeyondAscii", Server("u", QStringLiteral("h\u00e9"), 22),
                                 kNoTunnel, QStringLiteral("h\u00e9")},
                    CRefusedCase{"AtInHost", Server("u", "x@y", 22), kNoTunnel, "x@y"},
                    CRefusedCase{"EmptyUser", Server("", "h4", 22), kNoTunnel, "h4"},
                    CRefusedCase{"HashInDestination", Server("u", "h5", 22),
                                 Tunnel(FWD_LOCAL, 1, "a#b", 2), "a#b"},
                    CRefusedCase{"ChosenLocalPort", Server("u", "h6", 22),
                                 Tunnel(FWD_LOCAL, 0, "dst6", 2), "dst6"},
                    CRefusedCase{"ChosenDynamicPort", Server("u", "h7", 22),
                                 Tunnel(FWD_DYNAMIC, 0, {}, 0), "DynamicForward"},
                    // ssh reads "ProxyJump none", in any case, as no jump host.
                    CRefusedCase{"HostNone", Server("u", "none", 22), kNoTunnel, "none"},
                    CRefusedCase{"HostNoneUpper", Server("u", "NONE", 22),
                                 Tunnel(FWD_LOCAL, 8080, "dst8", 80), "dst8"},
                    CRefusedCase{"HostNoneMixed", Server("u", "None", 22),
                                 Tunnel(FWD_DYNAMIC, 1080, {}, 0), "None"}),
    [](const auto &info) { return std::string(info.param.pszName); });

struct CRefusedChainCase
{
    const char *pszName;
    // Also searched for in the output, where it must not appear.
    const char *pszHost; // the refused server's host name
    bool bChained;       // the refused one is itself a chained server
};

void PrintTo(const CRefusedChainCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ExportRefusedChainTest : public ExportTest,
                               public testing::WithParamInterface<CRefusedChainCase>
{
};

// A refused server takes its tunnels and chained servers along: no ProxyJump
// may name a block that was never written, nor one that ssh reads as no jump.
TEST_P(ExportRefusedChainTest, TakesItsChainedServersAlong)
{
    const CRefusedChainCase &row = GetParam();
    // In the chained case a good server is added first and the refused one hangs beneath it;
    // otherwise the refused one is at the top level.
    _TUNDATA *pBad = row.bChained ? model.Add(Chained("c", row.pszHost, 22),
                                              model.Add(Server("u", "gate.example", 22), internet))
                                  : model.Add(Server("u", row.pszHost, 22), internet);
    // This tunnel, the child and the child's tunnel are all fine in themselves. They have to go
    // only because of the server above them.
    model.Add(Tunnel(FWD_LOCAL, 8080, "keep-out", 80), pBad);
    _TUNDATA *pChild = model.Add(Chained("c", "child.example", 22), pBad);
    model.Add(Tunnel(FWD_LOCAL, 8081, "deep-out", 80), pChild);
    QString strText;
    QStringList refused;
    EXPECT_FALSE(ExportSshConfig(model, strText, refused));
    // Four entries are left out but only the topmost is reported, and its line has to mention the
    // rest with "go with it".
    ASSERT_EQ(refused.size(), 1) << qPrintable(refused.join('\n'));
    EXPECT_TRUE(refused.front().contains(QStringLiteral("go with it")))
        << qPrintable(refused.front());
    // The last string looks for a jump in any block. None may remain, because the one server that
    // can still be written, gate.example, is reached directly.
    for (const char *pszNever :
         {row.pszHost, "keep-out", "child.example", "deep-out", "\n  ProxyJump"})
        EXPECT_FALSE(strText.contains(QLatin1String(pszNever))) << pszNever << "\n"
                                                                << qPrintable(strText);
    // In the chained case the refusal must not spread upwards: the good parent is still written.
    // In the other rows that server was never added.
    EXPECT_EQ(strText.contains(QStringLiteral("Host gate.example\n")), row.bChained);
}

// The spellings of "none" differ in case because ssh ignores the case of that word in ProxyJump.
INSTANTIATE_TEST_SUITE_P(Parents, ExportRefusedChainTest,
                         testing::Values(CRefusedChainCase{"BlankInHost", "bad host", false},
                                         CRefusedChainCase{"None", "none", false},
                                         CRefusedChainCase{"NoneUpper", "NONE", false},
                                         CRefusedChainCase{"ChainedNone", "nOnE", true}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
