// Configurations read through the real `ssh -G` and checked against the tree
// they must give.
#include "TreeDump.h"
#include "model/TunModel.h"
#include "sshconfig/SshConfigImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CImportCase
{
    const char *pszName;
    // The placeholder is needed for Include lines, which must name a file in a folder known only
    // at run time.
    QString strConfig;   // "@DIR@" stands for the test's folder
    QString strIncluded; // written to @DIR@/included.conf when not empty
    // Leaves out the "Internet" line, which the test puts in front. An empty string means that no
    // entry may be added.
    QString strTree;     // TreeDump of the result
    // The number of skipped lines has to match as well, so an unexpected one fails the row.
    QStringList skipped; // a part of each skipped line, in order
};

void PrintTo(const CImportCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Each row gets a new folder, so an included file from one row can't reach another.
class ImportTableTest : public testing::TestWithParam<CImportCase>
{
protected:
    // Takes the text by value because replace changes the string in place. The file is closed on
    // return, before ssh reads it.
    QString Write(const QString &strName, QString strText)
    {
        const QString strPath = dir.filePath(strName);
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(strText.replace(QStringLiteral("@DIR@"), dir.path()).toUtf8());
        return strPath;
    }

    QTemporaryDir dir;
};

TEST_P(ImportTableTest, GivesTheExpectedTree)
{
    const CImportCase &row = GetParam();
    ASSERT_TRUE(dir.isValid());
    // Written first, so that it is in place when the configuration naming it is read.
    if (!row.strIncluded.isEmpty())
        Write(QStringLiteral("included.conf"), row.strIncluded);
    const QString strConfig = Write(QStringLiteral("config"), row.strConfig);

    CTunModel model;
    // The tree already has its Internet entry here, so the import has to add the servers to that
    // one and not make a second.
    model.Add({TUN_INTERNET, {}, QStringLiteral("Internet"), 0, 0, FWD_LOCAL, 1}, nullptr);
    // Cleared after the setup, so that the flag afterwards tells only what the import did.
    model.m_bModified = false;
    CSshConfigSummary summary;
    QString strError;
    ASSERT_TRUE(ImportSshConfig(strConfig, model, summary, &strError)) << qPrintable(strError);
    EXPECT_EQ(TreeDump(model), "Internet\n" + row.strTree.toStdString());
    // An import that adds nothing, as in UnsafeNamesSkipped and NoHostsAtAll, must not mark the
    // tree as changed.
    EXPECT_EQ(model.m_bModified, !row.strTree.isEmpty());
    // Has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(summary.skipped.size(), row.skipped.size()) << qPrintable(summary.skipped.join('\n'));
    for (qsizetype i = 0; i < row.skipped.size(); ++i)
        EXPECT_TRUE(summary.skipped[i].contains(row.skipped[i])) << qPrintable(summary.skipped[i]);
    // One imported line per entry added.
    EXPECT_EQ(summary.imported.size(), row.strTree.count('\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, ImportTableTest,
    testing::Values(
        CImportCase{"ForwardsOfEveryKindAndBind",
                    "Host web\n  HostName web.example\n  User ann\n  Port 2201\n"
                    "  LocalForward 8080 intra:80\n  LocalForward localhost:8081 intra:81\n"
                    "  LocalForward 127.0.0.1:8082 intra:82\n  LocalForward *:8083 intra:83\n"
                    "  LocalForward 0.0.0.0:8084 intra:84\n  LocalForward 10.1.2.3:8085 intra:85\n"
                    "  RemoteForward 9090 localhost:22\n  RemoteForward *:9091 localhost:23\n"
                    "  DynamicForward 1080\n  DynamicForward localhost:1082\n"
                    "  DynamicForward *:1081\n",
                    {},
                    "  ann@web.example:2201\n    D1080\n    D1082\n    L8080:intra:80\n"
                    "    L8081:intra:81\n    L8082:intra:82\n    L*:8083:intra:83\n"
                    "    L*:8084:intra:84\n    R9090:localhost:22\n    R*:9091:localhost:23\n",
                    {"dynamicforward [*]:1081", "localforward [10.1.2.3]:8085"}},
        CImportCase{"IncludedFileAndItsHosts",
                    "Include @DIR@/included.conf\nHost top\n  User tim\n",
                    "Host inc\n  HostName inc.example\n  User ida\n  LocalForward 7000 db:5432\n",
                    "  ida@inc.example:22\n    L7000:db:5432\n  tim@top:22\n",
                    {}},
        CImportCase{"MatchAppliesToTheHost",
                    "Host bank\n  HostName bank.example\nMatch host bank.example\n  User mia\n"
                    "  Port 2222\nHost other\n  User oz\n",
                    {},
                    "  mia@bank.example:2222\n  oz@other:22\n",
                    {}},
        CImportCase{
            "HostStarDefaults",
            "Host a\n  HostName a.example\nHost b\n  User own\nHost *\n  User dflt\n  Port 2022\n"
            "  LocalForward 5000 shared:5000\n",
            {},
            "  dflt@a.example:2022\n    L5000:shared:5000\n  own@b:2022\n"
            "    L5000:shared:5000\n",
            {}},
        CImportCase{"TwoHopProxyJump",
                    "Host inner\n  HostName 10.0.0.9\n  User ivy\n  ProxyJump hop1,jo@hop2:2200\n"
                    "  LocalForward 6000 app:80\nHost hop1\n  HostName hop1.example\n  User hal\n"
                    "Host hop2\n  HostName hop2.example\n  User nobody\n",
                    {},
                    "  hal@hop1.example:22\n    L0:jo@hop2.example:2200\n      L0:ivy@10.0.0.9:22\n"
                    "        L6000:app:80\n  nobody@hop2.example:22\n",
                    {}},
        CImportCase{"JumpHostSharedWithItsOwnHost",
                    "Host gate\n  HostName gate.example\n  User gus\n  LocalForward 4000 x:1\n"
                    "Host in1\n  User u\n  ProxyJump gate\nHost in2\n  User u\n  ProxyJump gate\n",
                    {},
                    "  gus@gate.example:22\n    L4000:x:1\n    L0:u@in1:22\n    L0:u@in2:22\n",
                    {}},
        CImportCase{"UnixSocketForwardSkipped",
                    "Host s\n  User sam\n  LocalForward /tmp/velmora-test.sock intra:80\n"
                    "  LocalForward 8088 /run/app.sock\n  RemoteForward /tmp/r.sock localhost:1\n"
                    "  LocalForward 8089 ok:1\n",
                    {},
                    "  sam@s:22\n    L8089:ok:1\n",
                    {"Unix-socket", "Unix-socket", "Unix-socket"}},
        CImportCase{"PatternsAndNegationsAreNoHosts",
                    "Host *.example !bad.example web? -opt\n  User x\nHost real\n  User r\n",
                    {},
                    "  r@real:22\n",
                    {"-opt"}},
        CImportCase{"UnsafeNamesSkipped",
                    "Host odd\n  HostName \"odd host\"\n  User u\nHost pct\n  User \"a b\"\n",
                    {},
                    "",
                    {"host name", "user name"}},
        CImportCase{"NoHostsAtAll", "Host *\n  User x\n", {}, "", {}}),
    [](const auto &info) { return std::string(info.param.pszName); });

// ssh -G refuses the file: the error says why and the tree stays as it was.
TEST(ImportRefused, GivesSshsErrorAndChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The first text has a good host before the bad option, so it could be half imported; the
    // second has no host at all, and the error must still be noticed.
    for (const QByteArray &text : {QByteArray("Host a\n  User u\nHost b\n  NoSuchOption 1\n"),
                                   QByteArray("NoSuchOption 1\n")}) {
        const QString strPath = dir.filePath(QStringLiteral("config"));
        QFile file(strPath);
        // Both rounds use the same path, so the longer text of the first must be cut off.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closed by hand because the import runs while the QFile object still exists, and buffered
        // text might not be on disk yet.
        file.close();
        CTunModel model;
        _TUNDATA *pInternet =
            model.Add({TUN_INTERNET, {}, QStringLiteral("Internet"), 0, 0, FWD_LOCAL, 1}, nullptr);
        // An entry that was there before, to show that a failed import neither removes nor changes
        // what the user has.
        model.Add({TUN_SERVER, "kept", "kept.example", 22, 0, FWD_LOCAL, 1}, pInternet);
        model.m_bModified = false;
        CSshConfigSummary summary;
        QString strError;
        EXPECT_FALSE(ImportSshConfig(strPath, model, summary, &strError));
        // Compared without regard to case, since ssh may print the keyword in another case than
        // the file has it.
        EXPECT_TRUE(strError.contains(QStringLiteral("nosuchoption"), Qt::CaseInsensitive))
            << qPrintable(strError);
        EXPECT_EQ(TreeDump(model), "Internet\n  kept@kept.example:22\n");
        EXPECT_FALSE(model.m_bModified);
        // "Host a" is valid in the first text, but it must not be reported as imported when the
        // file as a whole is refused.
        EXPECT_TRUE(summary.imported.isEmpty());
    }
}

// Here the model is empty, unlike in the test above, so it shows whether a failed import leaves
// anything behind.
TEST(ImportRefused, MissingFileIsAnError)
{
    CTunModel model;
    CSshConfigSummary summary;
    QString strError;
    EXPECT_FALSE(
        ImportSshConfig(QStringLiteral("/nonexistent/velmora/config"), model, summary, &strError));
    // The message has to name the path, so the user can see which file was meant.
    EXPECT_TRUE(strError.contains(QStringLiteral("/nonexistent/velmora/config")));
    // Not even the Internet entry may have been created, although an import into an empty model
    // that succeeds does create one.
    EXPECT_EQ(model.m_pRoot, nullptr);
}

} // namespace
