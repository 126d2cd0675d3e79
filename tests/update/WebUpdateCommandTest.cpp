/*
 * Drives the web update from the user's side: OnWebUpdate opens a progress dialog under a parent
 * window, and the tests wait for that dialog, abort it or delete its window. The run goes on while
 * the event loop turns, so the tests wait through QTest and hold the dialog in a QPointer, which
 * becomes null once the dialog is deleted. A test first makes a site and points the settings at
 * it, then runs the command, and last checks the recorded message boxes and updater arguments.
 * Settings, server and recorded boxes are shared between tests, so the order of these steps
 * matters.
 */
#include "UpdateTestSupport.h"

#include "update/ProgressDlg.h"
#include "update/WebUpdateCommand.h"
#include "widgets/FolderDialog.h"
#include "widgets/MessageBox.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// The href is relative, so the updater is fetched from bin/ beside the page, which is where
// ServeUpdater puts it.
const QByteArray kLinkPage = "<html><body><a href=\"bin/fetchling\">Fetchling</a></body></html>";

// The Help menu's command, run against a plain window standing in for the main
// window, with every message box and folder browser answered by the test.
class WebUpdateCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here skips the test body, but TearDown still runs; m_pMain is null then, which
        // delete accepts.
        ASSERT_TRUE(CUpdateTestHome::Get().Server().IsRunning());
        m_pMain = new QWidget;
        m_pMain->setGeometry(100, 100, 800, 600);
        m_pMain->show();
        // Called for its side effect: boxes recorded earlier are taken away, so a test counts only
        // its own.
        CMessageBox::TakeShown();
        // A box nobody expected must not wait for a person.
        CMessageBox::SetAnswerAll(true);
    }
    void TearDown() override
    {
        // May already be null, because ClosingTheMainWindowEndsAStalledRun deletes the window
        // itself.
        delete m_pMain.data();
        CMessageBox::SetAnswerAll(false);
        // A test's hook captures its local variables by reference, so it must not outlive that
        // test.
        CFolderDialog::SetBrowseHook({});
    }

    // Waits until the dialog is deleted, not merely hidden. A pointer that is null from the start
    // passes too, so a test that must know the dialog opened asserts that first.
    static bool WaitClosed(const QPointer<CProgressDlg> &pDlg)
    {
        return QTest::qWaitFor([&] { return pDlg.isNull(); }, 20000);
    }
    // The label's text is the sign that the updater's download has begun. If the dialog goes away
    // early, the null check keeps the label from being read and the wait runs out as a failure.
    static bool WaitDownloading(const QPointer<CProgressDlg> &pDlg)
    {
        return QTest::qWaitFor(
            [&] { return pDlg && pDlg->TextLabel()->text().startsWith("Updating "); }, 20000);
    }

    QPointer<QWidget> m_pMain;
};

TEST_F(WebUpdateCommandTest, RunsTheUpdateAndClosesTheDialog)
{
    const SUpdateSite site = MakeUpdateSite("command", kLinkPage);
    ASSERT_TRUE(ServeUpdater(site, ESigned::ByKey));
    UseSite(site);

    // The command returns while the run is still going, so the dialog can be examined before
    // WaitClosed lets the run finish.
    const QPointer<CProgressDlg> pDlg = OnWebUpdate(m_pMain);
    ASSERT_TRUE(pDlg);
    EXPECT_TRUE(pDlg->isVisible());
    EXPECT_EQ(pDlg->parentWidget(), m_pMain.data());
    ASSERT_TRUE(WaitClosed(pDlg));

    // The updater runs detached and may write its arguments after the dialog has closed;
    // RecordedArgs waits for them.
    EXPECT_EQ(RecordedArgs(site), site.ExpectedArgs());
    EXPECT_TRUE(CMessageBox::TakeShown().empty());
}

TEST_F(WebUpdateCommandTest, AbortButtonStopsTheDownload)
{
    // After "slow/" comes the served updater's normal path, so the name in it must match the one
    // given to MakeUpdateSite below.
    const QString strSlow =
        CUpdateTestHome::Get().Server().Url("slow/abortbutton/upd/bin/fetchling");
    const SUpdateSite site =
        MakeUpdateSite("abortbutton", "<a href=\"" + strSlow.toUtf8() + "\">Fetchling</a>");
    // The padding to 400000 bytes keeps the slow transfer going long enough for the click to fall
    // within it.
    ASSERT_TRUE(ServeUpdater(site, ESigned::ByKey, 400000));
    UseSite(site);

    const QPointer<CProgressDlg> pDlg = OnWebUpdate(m_pMain);
    ASSERT_TRUE(WaitDownloading(pDlg));
    EXPECT_EQ(pDlg->TextLabel()->text(), "Updating " + site.Exe());
    QTest::mouseClick(pDlg->AbortButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitClosed(pDlg));

    const auto aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1u);
    EXPECT_EQ(aShown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(aShown[0].strText,
              QStringLiteral("Copy %1\nERROR  ->995\nThe I/O operation has been aborted because "
                             "of either a thread exit or an application request.\n")
                  .arg(strSlow));
    // No updater was installed beforehand, so a file here could only be a remainder of the aborted
    // download.
    EXPECT_FALSE(QFile::exists(site.Exe()));
    // This passes only after the whole second has gone by, since it waits for a file that must not
    // appear; hence the shorter limit.
    EXPECT_TRUE(RecordedArgs(site, 1000).isEmpty());
}

enum class EPhase
{
    SilentPage, // the page's server takes the request and says nothing
    SlowPage,   // the page comes a little at a time
    Download,   // the updater comes a little at a time
};

struct SAbortCase
{
    const char *pszName;
    EPhase phase;
    bool bEscape;           // Escape instead of the button
    const char *pszMessage; // how the one message starts
};

void PrintTo(const SAbortCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Adds the parameter through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class AbortTest : public WebUpdateCommandTest, public ::testing::WithParamInterface<SAbortCase>
{
};

// Abort ends the run in every phase that waits for a server: the dialog closes long
// before the server would end the wait itself (30 s and more), with one message,
// and no updater starts.
TEST_P(AbortTest, EndsTheRunAndClosesTheDialog)
{
    const SAbortCase &row = GetParam();
    CTestWebServer &server = CUpdateTestHome::Get().Server();
    const QString strName = QStringLiteral("abort-%1").arg(row.pszName);
    // The row's name is part of the path, so each row works on a site of its own.
    const QString strSlow = server.Url("slow/" + strName + "/upd/bin/fetchling");
    QByteArray page = kLinkPage;
    // The blanks follow the link, so the page is still arriving when the abort comes although its
    // link was sent early.
    if (row.phase == EPhase::SlowPage)
        page += QByteArray(400000, ' ');
    if (row.phase == EPhase::Download)
        page = "<a href=\"" + strSlow.toUtf8() + "\">Fetchling</a>";
    const SUpdateSite site = MakeUpdateSite(strName, page);
    ASSERT_TRUE(ServeUpdater(site, ESigned::ByKey, 400000));
    // A properly signed updater is already in place, so one that does not start shows the effect
    // of the abort and not the lack of something to run.
    ASSERT_TRUE(InstallUpdater(site, ESigned::ByKey));
    UseSite(site);
    // UseSite has just stored the site's normal page address, so these replacements must come
    // after it.
    if (row.phase == EPhase::SilentPage)
        SetSetting("HTML_UpdatePage", server.Url("silent"));
    if (row.phase == EPhase::SlowPage)
        SetSetting("HTML_UpdatePage", server.Url("slow/" + strName + "/upd/update.htm"));

    const QPointer<CProgressDlg> pDlg = OnWebUpdate(m_pMain);
    ASSERT_TRUE(pDlg);
    // Only the download shows itself in the label. For the two page phases the test simply gives
    // the run 300 ms to reach its wait.
    if (row.phase == EPhase::Download)
        ASSERT_TRUE(WaitDownloading(pDlg));
    else
        QTest::qWait(300);
    // The run must still be waiting at this point; otherwise there would be nothing to abort and
    // no dialog to send input to.
    ASSERT_TRUE(pDlg);
    if (row.bEscape)
        QTest::keyClick(pDlg, Qt::Key_Escape);
    else
        QTest::mouseClick(pDlg->AbortButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitClosed(pDlg));

    const auto aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1u);
    EXPECT_TRUE(aShown[0].strText.startsWith(QLatin1String(row.pszMessage)))
        << aShown[0].strText.toStdString();
    // The code tells an abort from other failures, such as the 2 reported for a missing page.
    EXPECT_TRUE(aShown[0].strText.contains(QStringLiteral("->995\n")))
        << aShown[0].strText.toStdString();
    EXPECT_TRUE(RecordedArgs(site, 1000).isEmpty());
}

// The button during a download has its own test, AbortButtonStopsTheDownload, so the download row
// here uses Escape.
INSTANTIATE_TEST_SUITE_P(
    Phases, AbortTest,
    ::testing::Values(SAbortCase{"SilentPageByButton", EPhase::SilentPage, false,
                                 "Error Connecting"},
                      SAbortCase{"SlowPageByEscape", EPhase::SlowPage, true, "Error Connecting"},
                      SAbortCase{"DownloadByEscape", EPhase::Download, true, "Copy "}),
    [](const auto &info) { return std::string(info.param.pszName); });

// Both runs would write the same updater: while one goes, the command starts none.
TEST_F(WebUpdateCommandTest, SecondCommandWhileARunGoesStartsNoSecondRun)
{
    const SUpdateSite site = MakeUpdateSite("once", kLinkPage);
    UseSite(site);
    // The silent address holds the first run in its wait, so the second command is sure to meet a
    // run in progress.
    SetSetting("HTML_UpdatePage", CUpdateTestHome::Get().Server().Url("silent"));
    EXPECT_FALSE(IsWebUpdateRunning());

    const QPointer<CProgressDlg> pDlg = OnWebUpdate(m_pMain);
    ASSERT_TRUE(pDlg);
    EXPECT_TRUE(IsWebUpdateRunning());
    // The second call hands back the dialog of the run in progress, and the window still has just
    // one such child.
    EXPECT_EQ(OnWebUpdate(m_pMain), pDlg.data());
    EXPECT_EQ(m_pMain->findChildren<CProgressDlg *>().size(), 1);

    QTest::mouseClick(pDlg->AbortButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitClosed(pDlg));
    EXPECT_FALSE(IsWebUpdateRunning());
    CMessageBox::TakeShown();
}

TEST_F(WebUpdateCommandTest, UnknownFolderIsAskedThroughTheBrowser)
{
    const SUpdateSite site = MakeUpdateSite("browse", kLinkPage);
    ASSERT_TRUE(ServeUpdater(site, ESigned::ByKey));
    UseSite(site);
    // An empty folder setting forces the question; it must follow UseSite, which fills the setting
    // in.
    SetSetting("InstallDir", QString());
    struct SAsked
    {
        QString strInstruction, strCheckFile;
        QWidget *pOwner;
    };
    std::vector<SAsked> aAsked;
    // Stands in for the person: it notes what the browser was asked to show and answers with the
    // site's install folder.
    CFolderDialog::SetBrowseHook([&](CFolderDialog &dlg) {
        aAsked.push_back({dlg.InstructionText(), dlg.m_strCheckFile, dlg.parentWidget()});
        return site.strInstallDir;
    });

    ASSERT_TRUE(WaitClosed(OnWebUpdate(m_pMain)));

    ASSERT_EQ(aAsked.size(), 1u);
    EXPECT_EQ(aAsked[0].strInstruction,
              QStringLiteral("Velmora Application folder not found\nPlease Select"));
    EXPECT_EQ(aAsked[0].strCheckFile, QStringLiteral("velmora"));
    EXPECT_EQ(aAsked[0].pOwner, m_pMain.data());
    // The chosen folder is stored, and the same run then goes on with it to download and start the
    // updater.
    EXPECT_EQ(GetSetting("InstallDir").toString(), site.strInstallDir);
    EXPECT_EQ(RecordedArgs(site), site.ExpectedArgs());
}

TEST_F(WebUpdateCommandTest, FailureShowsOneMessage)
{
    SUpdateSite site = MakeUpdateSite("failure", kLinkPage);
    ASSERT_TRUE(InstallUpdater(site, ESigned::No));
    UseSite(site);
    // The updater's missing signature never comes into play, because the missing page ends the run
    // first with its single message.
    SetSetting("HTML_UpdatePage", CUpdateTestHome::Get().Server().Url("failure/none.htm"));

    ASSERT_TRUE(WaitClosed(OnWebUpdate(m_pMain)));

    const auto aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1u);
    // The server's port is known only at run time, so the text is compared on both sides of it.
    EXPECT_TRUE(aShown[0].strText.startsWith("Error Connecting http://127.0.0.1:"));
    EXPECT_TRUE(aShown[0].strText.endsWith("/failure/none.htm\nError ->2\nThe system cannot find "
                                           "the file specified.\n"));
}

// A build whose page and key are not set yet says so, once, instead of an error.
TEST_F(WebUpdateCommandTest, WithoutPageAndKeyTellsWhatToSet)
{
    CUpdateTestHome::Get().ResetSettings();
    // ResetSettings leaves Key() trusted, so the key has to be emptied separately.
    SetSetting("UpdaterPublicKeys", QString());

    ASSERT_TRUE(WaitClosed(OnWebUpdate(m_pMain)));

    const auto aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1u);
    EXPECT_TRUE(aShown[0].strText.contains(QStringLiteral("HTML_UpdatePage")));
    EXPECT_TRUE(aShown[0].strText.contains(QStringLiteral("UpdaterPublicKeys")));
    // The arrow stands before the code in error texts; its absence shows that this message is an
    // instruction.
    EXPECT_FALSE(aShown[0].strText.contains(QStringLiteral("->")));
}

TEST_F(WebUpdateCommandTest, ClosingTheMainWindowEndsAStalledRun)
{
    // The updater's server stops sending after a few bytes; the run must end with
    // the window, without a message to a window that is gone.
    const QString strStall = CUpdateTestHome::Get().Server().Url("stall");
    const SUpdateSite site =
        MakeUpdateSite("teardown", "<a href=\"" + strStall.toUtf8() + "\">Fetchling</a>");
    UseSite(site);

    const QPointer<CProgressDlg> pDlg = OnWebUpdate(m_pMain);
    ASSERT_TRUE(WaitDownloading(pDlg));
    // The dialog is a child of the window and is deleted with it, so the pointer must be null at
    // once, before the event loop turns again.
    delete m_pMain.data();
    EXPECT_TRUE(pDlg.isNull());
    // Gives anything still queued by the ended run the chance to show a box, which the next check
    // would then catch.
    QTest::qWait(200);
    EXPECT_TRUE(CMessageBox::TakeShown().empty());
    EXPECT_FALSE(QFile::exists(site.Exe()));
}

} // namespace
