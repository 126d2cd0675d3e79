/*
 * Checks WebUpdate itself, with the scripted m_ui in place of a person: it answers folder
 * questions, requests aborts and records error texts. WebUpdate is called directly and its run is
 * over when it returns; only the updater it started goes on alone, and is seen through the
 * arguments it records. A test prepares a page and a served or installed updater, points the
 * settings at them, runs, and compares errors and arguments. Settings are shared by the whole
 * program, so single changes come after UseSite or ResetSettings, and tests that remove the
 * trusted key put it back.
 */
#include "ScriptedUi.h"
#include "UpdateTestSupport.h"

#include "update/MinisignVerifier.h"
#include "update/UpdateSettings.h"
#include "update/WebUpdate.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Tag and attribute are in capitals and the link sits among other markup, so the full run also
// covers a search that ignores their case.
const QByteArray kLinkPage = "<html><body><h1>Updates</h1>\n"
                             "<p><A HREF=\"bin/fetchling\">Fetchling</A></p></body></html>\n";
// Has an anchor, but its text is not Fetchling, so a run with this page downloads nothing and
// turns to the installed updater.
const QByteArray kNoLinkPage = "<html><body><a href=\"dl/velmora.tar\">Download</a></body></html>";

// Builds the text expected when the updater is refused or cannot start: the full command line,
// with the folder in quotes. All three values go in through one arg() call, so a percent sign
// inside one of them is not taken for a place marker. The version is written out here and must
// change together with VELMORA_VERSION_STRING.
QString RunError(const SUpdateSite &site)
{
    return QStringLiteral("Error to run:\n%1 Velmora 2.0.0.45 %2 \"%3\"\n")
        .arg(site.Exe(), site.strPageUrl, site.strInstallDir);
}

// Gives a braced list a type, since EXPECT_EQ cannot take one directly; Errors({}) means that no
// error was shown.
std::vector<QString> Errors(std::initializer_list<QString> list)
{
    return std::vector<QString>(list);
}

class WebUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CUpdateTestHome::Get().Server().IsRunning());
        ASSERT_TRUE(CUpdateTestHome::Get().Key().IsValid());
    }
    // GoogleTest builds a new fixture for each test, so the recorded errors, requests and counts
    // start afresh.
    CScriptedUi m_ui;
};

TEST_F(WebUpdateTest, DownloadsVerifiesAndStartsTheUpdater)
{
    const SUpdateSite site = MakeUpdateSite("full", kLinkPage);
    ASSERT_TRUE(ServeUpdater(site, ESigned::ByKey));
    UseSite(site);

    WebUpdate(m_ui);

    EXPECT_EQ(m_ui.aErrors, Errors({}));
    // The install folder holds its marker file, so the run has no reason to ask for a folder.
    EXPECT_TRUE(m_ui.aRequests.empty());
    EXPECT_EQ(RecordedArgs(site), site.ExpectedArgs());
    // Keeps the version spelled out in RunError in step with the one the program is built with.
    EXPECT_EQ(QStringLiteral(VELMORA_VERSION_STRING), QStringLiteral("2.0.0.45"));
    EXPECT_EQ(ReadFile(site.Exe()), ReadFile(site.strServedUpdater));
    EXPECT_EQ(ReadFile(site.Exe() + ".minisig"), ReadFile(site.strServedUpdater + ".minisig"));
    // A download over HTTP carries no file permissions, so the run itself has to make the file
    // executable before starting it.
    EXPECT_TRUE(QFileInfo(site.Exe()).isExecutable());
}

TEST_F(WebUpdateTest, WithoutLinkStartsTheInstalledUpdater)
{
    const SUpdateSite site = MakeUpdateSite("nolink", kNoLinkPage);
    // It has to be signed although nothing is downloaded, because an installed updater is checked
    // before its start too; the InstalledUnsigned row shows the refusal.
    ASSERT_TRUE(InstallUpdater(site, ESigned::ByKey));
    UseSite(site);

    WebUpdate(m_ui);

    EXPECT_EQ(m_ui.aErrors, Errors({}));
    EXPECT_EQ(RecordedArgs(site), site.ExpectedArgs());
}

TEST_F(WebUpdateTest, AbsoluteLinkIsFollowedAndAbortDeletesTheDownload)
{
    // A large updater sent slowly, named by an absolute address; Abort at the first
    // block ends the download with 995 and leaves no file and no started updater.
    const QString strSlow = CUpdateTestHome::Get().Server().Url("slow/abort/upd/bin/fetchling");
    const SUpdateSite site =
        MakeUpdateSite("abort", "<a href=\"" + strSlow.toUtf8() + "\">Fetchling</a>");
    ASSERT_TRUE(ServeUpdater(site, ESigned::ByKey, 200000));
    // The folder already holds an updater that would pass the check. Its absence afterwards shows
    // that the download had taken its place and that the abort then removed it.
    ASSERT_TRUE(InstallUpdater(site, ESigned::ByKey));
    UseSite(site);
    m_ui.bAbortAtFirstBlock = true;

    WebUpdate(m_ui);

    ASSERT_EQ(m_ui.aErrors.size(), 1u);
    EXPECT_EQ(m_ui.aErrors[0],
              QStringLiteral("Copy %1\nERROR  ->995\nThe I/O operation has been aborted because "
                             "of either a thread exit or an application request.\n")
                  .arg(strSlow));
    // The abort takes effect at once: no second block is reported after the one that asked for it.
    EXPECT_EQ(m_ui.nBlocks, 1);
    EXPECT_FALSE(QFile::exists(site.Exe()));
    EXPECT_TRUE(RecordedArgs(site, 1000).isEmpty());
}

// Abort pressed just as the signature arrived: the downloads are done, but the
// signature check that follows ends the run instead of starting the updater.
TEST_F(WebUpdateTest, AbortAfterTheDownloadsStartsNothing)
{
    const SUpdateSite site = MakeUpdateSite("lateabort", kLinkPage);
    ASSERT_TRUE(ServeUpdater(site, ESigned::ByKey));
    UseSite(site);
    // The updater is the first download and its signature the second, so 2 places the abort right
    // after the signature.
    m_ui.nAbortAfterDownload = 2;

    WebUpdate(m_ui);

    EXPECT_EQ(m_ui.nDownloads, 2);
    // Unlike an abort during a transfer, this one ends without a message and leaves the downloaded
    // updater in place.
    EXPECT_EQ(m_ui.aErrors, Errors({}));
    EXPECT_EQ(ReadFile(site.Exe()), ReadFile(site.strServedUpdater));
    EXPECT_TRUE(RecordedArgs(site, 1000).isEmpty());
}

TEST_F(WebUpdateTest, MissingPageIsReported)
{
    SUpdateSite site = MakeUpdateSite("nopage", kLinkPage);
    // Changed in the site before UseSite, so that the settings and the expected text take the same
    // address.
    site.strPageUrl = CUpdateTestHome::Get().Server().Url("nopage/upd/none.htm");
    // With a usable updater at hand, the test shows that a missing page ends the run and does not
    // fall back to the installed file.
    ASSERT_TRUE(InstallUpdater(site, ESigned::ByKey));
    UseSite(site);

    WebUpdate(m_ui);

    EXPECT_EQ(m_ui.aErrors, Errors({QStringLiteral("Error Connecting %1\nError ->2\nThe system "
                                                   "cannot find the file specified.\n")
                                        .arg(site.strPageUrl)}));
    EXPECT_TRUE(RecordedArgs(site, 1000).isEmpty());
}

TEST_F(WebUpdateTest, MissingSignatureOnServerStopsBeforeRunning)
{
    const SUpdateSite site = MakeUpdateSite("nosig", kLinkPage);
    ASSERT_TRUE(ServeUpdater(site, ESigned::No));
    // The old updater's signature must not be left beside the new file.
    ASSERT_TRUE(InstallUpdater(site, ESigned::ByKey));
    UseSite(site);

    WebUpdate(m_ui);

    // The signature's address is the updater's with ".minisig" added, and the message names that
    // file and not the updater.
    EXPECT_EQ(m_ui.aErrors,
              Errors({QStringLiteral("Copy %1.minisig\nERROR  ->2\nThe system cannot find the "
                                     "file specified.\n")
                          .arg(site.strUpdaterUrl)}));
    // A leftover signature would belong to the replaced updater, so neither an old nor a new one
    // may be there.
    EXPECT_FALSE(QFile::exists(site.Exe() + ".minisig"));
    EXPECT_TRUE(RecordedArgs(site, 1000).isEmpty());
}

// The ways an updater can fail the check: no signature, a signature by a key that is not trusted,
// and content that no longer fits its signature.
enum class EBadUpdater
{
    InstalledUnsigned,
    ServedByOtherKey,
    ServedChangedAfterSigning,
};

struct SBadCase
{
    const char *pszName;
    EBadUpdater kind;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SBadCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class UnverifiedUpdaterTest : public WebUpdateTest, public ::testing::WithParamInterface<SBadCase>
{
};

TEST_P(UnverifiedUpdaterTest, IsNeverStarted)
{
    const EBadUpdater kind = GetParam().kind;
    // The enum's number goes into the site's name, giving each row its own folders: bad-0, bad-1
    // and bad-2. Only the installed case uses the page without a link, since a download would
    // replace the file under test.
    const SUpdateSite site =
        MakeUpdateSite(QString("bad-%1").arg(int(kind)),
                       kind == EBadUpdater::InstalledUnsigned ? kNoLinkPage : kLinkPage);
    switch (kind) {
    case EBadUpdater::InstalledUnsigned:
        ASSERT_TRUE(InstallUpdater(site, ESigned::No));
        break;
    case EBadUpdater::ServedByOtherKey:
        ASSERT_TRUE(ServeUpdater(site, ESigned::ByOtherKey));
        break;
    case EBadUpdater::ServedChangedAfterSigning:
        ASSERT_TRUE(ServeUpdater(site, ESigned::ByKey));
        // The added line changes the updater but not its .minisig file, so a check that only
        // looked for a signature by the right key would let it through.
        ASSERT_TRUE(
            WriteFile(site.strServedUpdater, ReadFile(site.strServedUpdater) + "echo changed\n"));
        break;
    }
    UseSite(site);

    WebUpdate(m_ui);

    // All three cases end in the same message, which gives the command line but not the reason for
    // the refusal.
    EXPECT_EQ(m_ui.aErrors, Errors({RunError(site)}));
    EXPECT_TRUE(QFile::exists(site.Exe())); // nothing is deleted
    EXPECT_TRUE(RecordedArgs(site, 1000).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Updaters, UnverifiedUpdaterTest,
    ::testing::Values(SBadCase{"InstalledUnsigned", EBadUpdater::InstalledUnsigned},
                      SBadCase{"ServedByOtherKey", EBadUpdater::ServedByOtherKey},
                      SBadCase{"ServedChangedAfterSigning",
                               EBadUpdater::ServedChangedAfterSigning}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(WebUpdateTest, UnknownFolderIsAskedForOnceAndRemembered)
{
    const SUpdateSite site = MakeUpdateSite("ask", kNoLinkPage);
    ASSERT_TRUE(InstallUpdater(site, ESigned::ByKey));
    UseSite(site);
    SetSetting("InstallDir", QString());
    // Holds a single answer, enough for the first run; the second must manage without asking.
    m_ui.aFolders = {site.strInstallDir};

    WebUpdate(m_ui);

    ASSERT_EQ(m_ui.aRequests.size(), 1u);
    EXPECT_EQ(m_ui.aRequests[0].strTitle,
              QStringLiteral("Velmora Application folder not found\nPlease Select"));
    EXPECT_EQ(m_ui.aRequests[0].strCheckFile, QStringLiteral("velmora"));
    // The browser starts in the folder of the running program, which here is the test program,
    // found through /proc/self/exe.
    EXPECT_EQ(m_ui.aRequests[0].strInitialFolder,
              QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath());
    EXPECT_EQ(GetSetting("InstallDir").toString(), site.strInstallDir);
    EXPECT_EQ(RecordedArgs(site), site.ExpectedArgs());

    // The first run's record must go, or the check below would read it again and pass without a
    // second start.
    QFile::remove(site.ArgsFile());
    WebUpdate(m_ui);
    // Still one request in total: the second run took the folder from the settings.
    EXPECT_EQ(m_ui.aRequests.size(), 1u);
    EXPECT_EQ(RecordedArgs(site), site.ExpectedArgs());
    EXPECT_EQ(m_ui.aErrors, Errors({}));
}

TEST_F(WebUpdateTest, FolderWithoutProgramIsAskedForAndCancelEndsSilently)
{
    const SUpdateSite site = MakeUpdateSite("cancel", kNoLinkPage);
    ASSERT_TRUE(InstallUpdater(site, ESigned::ByKey));
    UseSite(site);
    const QString strEmpty = CUpdateTestHome::Get().NewFolder("no-program");
    // The folder exists but lacks the marker file "velmora", so being set is not enough and the
    // question is asked all the same.
    SetSetting("InstallDir", strEmpty);

    WebUpdate(m_ui); // no folder answered: cancelled

    EXPECT_EQ(m_ui.aRequests.size(), 1u);
    EXPECT_EQ(m_ui.aErrors, Errors({}));
    // Cancelling leaves the stored folder as it was, so a later run would ask again.
    EXPECT_EQ(GetSetting("InstallDir").toString(), strEmpty);
    EXPECT_TRUE(RecordedArgs(site, 1000).isEmpty());
}

TEST_F(WebUpdateTest, TrailingSlashesLeaveTheFolder)
{
    const SUpdateSite site = MakeUpdateSite("slash", kNoLinkPage);
    ASSERT_TRUE(InstallUpdater(site, ESigned::ByKey));
    UseSite(site);
    // Only the setting gets the slashes, not the site, so the expected arguments are those of the
    // plain folder.
    SetSetting("InstallDir", site.strInstallDir + "//");

    WebUpdate(m_ui);

    EXPECT_EQ(m_ui.aErrors, Errors({}));
    EXPECT_EQ(RecordedArgs(site), site.ExpectedArgs());
}

// The page and the key are the distributor's: nothing is assumed for them.
TEST(UpdateSettingsTest, PageAndKeysHaveNoDefaults)
{
    CUpdateTestHome::Get().ResetSettings();
    // ResetSettings stores Key() as trusted, so the entry has to be removed to see what a missing
    // one gives.
    QSettings("Karvo", "Velmora").remove("UpdaterPublicKeys");
    EXPECT_TRUE(CUpdateSettings::UpdaterPublicKeys().isEmpty());
    EXPECT_TRUE(CUpdateSettings::UpdatePage().isEmpty());
    EXPECT_TRUE(CUpdateSettings::InstallDir().isEmpty());
    EXPECT_FALSE(CUpdateSettings::IsSetUp());
    // The not-set-up message names the settings file, so this name has to agree with the file
    // QSettings really uses.
    EXPECT_EQ(CUpdateSettings::FileName(), QSettings("Karvo", "Velmora").fileName());
    // Makes Key() trusted again for the tests that follow in the same program.
    CUpdateTestHome::Get().ResetSettings();
}

// One incomplete setup: whether the page address is stored, and which key text, if any, goes with
// it.
struct SSetupCase
{
    const char *pszName;
    bool bPage;
    const char *pszKeys; // null: the setting is missing
};

void PrintTo(const SSetupCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class NotSetUpTest : public WebUpdateTest, public ::testing::WithParamInterface<SSetupCase>
{
};

// Until a page and a usable key are set, the run says so, naming both settings and
// the file that holds them, and does nothing else: no folder is asked for, no
// address tried, nothing started.
TEST_P(NotSetUpTest, SaysWhatToSetAndDoesNothingElse)
{
    const SUpdateSite site =
        MakeUpdateSite(QStringLiteral("setup-%1").arg(GetParam().pszName), kNoLinkPage);
    // A signed updater is ready to run, so nothing but the incomplete settings can keep it from
    // starting.
    ASSERT_TRUE(InstallUpdater(site, ESigned::ByKey));
    CUpdateTestHome::Get().ResetSettings();
    QSettings settings("Karvo", "Velmora");
    settings.remove("UpdaterPublicKeys");
    if (GetParam().pszKeys)
        settings.setValue("UpdaterPublicKeys", QString::fromLatin1(GetParam().pszKeys));
    if (GetParam().bPage)
        settings.setValue("HTML_UpdatePage", site.strPageUrl);
    // Writes the changes out now, so that the run finds them in the file however it reads the
    // settings.
    settings.sync();

    WebUpdate(m_ui);

    ASSERT_EQ(m_ui.aErrors.size(), 1u);
    const QString &strText = m_ui.aErrors[0];
    EXPECT_TRUE(strText.startsWith(QStringLiteral("Web Update is not set up.")))
        << strText.toStdString();
    EXPECT_TRUE(strText.contains(QStringLiteral("HTML_UpdatePage")));
    EXPECT_TRUE(strText.contains(QStringLiteral("UpdaterPublicKeys")));
    EXPECT_TRUE(strText.contains(settings.fileName()));
    // No arrow means no error code, so the run stopped before it tried any address.
    EXPECT_FALSE(strText.contains(QStringLiteral("->")));
    EXPECT_TRUE(m_ui.aRequests.empty());
    EXPECT_TRUE(RecordedArgs(site, 1000).isEmpty());
    CUpdateTestHome::Get().ResetSettings();
}

// KeyNotUsable has both settings filled in and must still be refused: a key counts only if it can
// be read as one, not because some text is there.
INSTANTIATE_TEST_SUITE_P(
    Settings, NotSetUpTest,
    ::testing::Values(SSetupCase{"NothingSet", false, nullptr},
                      SSetupCase{"PageOnly", true, nullptr},
                      SSetupCase{"KeyOnly", false,
                                 "RWRxo2y2YZJRApuMP0tn6SClR53Ehc2U5WYMcyCD74bvZJYxowo1AYnP"},
                      SSetupCase{"KeyNotUsable", true, "not a minisign key"}),
    [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
