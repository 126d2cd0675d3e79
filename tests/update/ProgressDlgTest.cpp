/*
 * Exercises the download progress dialog from both sides: the test thread owns the widgets and
 * plays the user, while short-lived threads play the download worker. Progress goes in through
 * Report(), whose answer tells the worker to go on or cancel, and events are then processed so
 * that the widgets can be checked. The last tests cover aborting, which changes the answer but
 * leaves closing to the worker.
 */
#include "update/ProgressDlg.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr auto kStart = SDownloadProgress::EStage::Start;
constexpr auto kBlock = SDownloadProgress::EStage::Block;

class ProgressDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed place and size give the centring test a known target.
        m_main.setGeometry(120, 80, 900, 640);
        m_main.show();
        ASSERT_TRUE(m_dir.isValid());
        m_file.setFileName(m_dir.path() + "/fetchling");
        // Stays open for the whole test, since Report() hands its descriptor to the dialog.
        ASSERT_TRUE(m_file.open(QIODevice::WriteOnly));
    }

    // Reports as the download thread does: from a thread of its own.
    EProgressAnswer Report(CProgressDlg *pDlg, SDownloadProgress::EStage eStage, int64_t nTotal,
                           int64_t nDone)
    {
        // Needs no lock: the thread writes it, and join() finishes before it is read.
        EProgressAnswer eResult = EProgressAnswer::Continue;
        std::thread([&] {
            eResult = pDlg->Report({eStage, nTotal, nDone, m_file.handle()});
        }).join();
        // join() blocked this thread, so the dialog's Report() has to return without waiting for
        // the GUI. Whatever it queued for the widgets is delivered here, before the caller checks
        // them.
        QCoreApplication::processEvents();
        return eResult;
    }

    QWidget m_main;
    // Declared before m_file, so the file is closed before its folder is removed.
    QTemporaryDir m_dir;
    QFile m_file;
};

TEST_F(ProgressDlgTest, IsACopyDialogCentredOverTheMainWindow)
{
    CProgressDlg dlg(&m_main);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Copy"));
    EXPECT_EQ(dlg.TextLabel()->text(), QStringLiteral("Static"));
    EXPECT_EQ(dlg.AbortButton()->text(), QStringLiteral("Abort"));
    EXPECT_FALSE(dlg.isModal());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowSystemMenuHint);

    const QRect main = m_main.frameGeometry();
    const QRect own = dlg.frameGeometry();
    // One pixel of slack, as halving odd and even sizes rounds differently.
    EXPECT_LE(std::abs(own.center().x() - main.center().x()), 1);
    EXPECT_LE(std::abs(own.center().y() - main.center().y()), 1);

    // Text, bar and button from top to bottom, inside the dialog, the button centred.
    const QRect text = dlg.TextLabel()->geometry(), bar = dlg.ProgressBar()->geometry(),
                button = dlg.AbortButton()->geometry();
    EXPECT_LT(text.bottom(), bar.top());
    EXPECT_LT(bar.bottom(), button.top());
    EXPECT_TRUE(dlg.rect().contains(text) && dlg.rect().contains(bar) &&
                dlg.rect().contains(button));
    // The slack grows with the dialog: at a width of 400 it is 400 / 40 + 1 = 11 pixels.
    EXPECT_LE(std::abs(button.center().x() - dlg.width() / 2), dlg.width() / 40 + 1);
    EXPECT_GT(button.width(), button.height());
}

TEST_F(ProgressDlgTest, ShowsTheFileAndTheBytesReceived)
{
    CProgressDlg dlg(&m_main);
    dlg.show();
    EXPECT_EQ(Report(&dlg, kStart, 20000, 0), EProgressAnswer::Continue);
    // The report carries only a descriptor, so the dialog has to find the name from it. The
    // canonical path is expected because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(dlg.TextLabel()->text(),
              "Updating " + QFileInfo(m_file.fileName()).canonicalFilePath());
    EXPECT_EQ(dlg.ProgressBar()->minimum(), 0);
    EXPECT_EQ(dlg.ProgressBar()->maximum(), 20000);
    EXPECT_EQ(dlg.ProgressBar()->value(), 0);

    EXPECT_EQ(Report(&dlg, kBlock, 20000, 4096), EProgressAnswer::Continue);
    EXPECT_EQ(Report(&dlg, kBlock, 20000, 8192), EProgressAnswer::Continue);
    // nDone is a running total, not an increment: the bar shows 8192, not 4096 + 8192.
    EXPECT_EQ(dlg.ProgressBar()->value(), 8192);
}

TEST_F(ProgressDlgTest, UnknownLengthGivesAnEmptyRange)
{
    CProgressDlg dlg(&m_main);
    Report(&dlg, kStart, 0, 0);
    EXPECT_EQ(dlg.ProgressBar()->minimum(), 0);
    // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator.
    EXPECT_EQ(dlg.ProgressBar()->maximum(), 0);
}

TEST_F(ProgressDlgTest, AbortCancelsTheNextBlockAndKeepsTheDialogOpen)
{
    CProgressDlg dlg(&m_main);
    dlg.show();
    Report(&dlg, kStart, 20000, 0);
    EXPECT_EQ(Report(&dlg, kBlock, 20000, 4096), EProgressAnswer::Continue);
    QTest::mouseClick(dlg.AbortButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg.IsAborted());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Report(&dlg, kBlock, 20000, 8192), EProgressAnswer::Cancel);
    // The abort is not used up by the first answer; later blocks are cancelled too.
    EXPECT_EQ(Report(&dlg, kBlock, 20000, 8192), EProgressAnswer::Cancel);
}

// Escape aborts like the button, and like it leaves the dialog to the worker.
TEST_F(ProgressDlgTest, EscapeAbortsAndOnlyTheWorkerClosesIt)
{
    // Allocated with new because the dialog is expected to delete itself; the QPointer turns null
    // when that happens. If the test stops early, the parent window deletes it.
    QPointer<CProgressDlg> pDlg = new CProgressDlg(&m_main);
    pDlg->show();
    EXPECT_FALSE(pDlg->IsAborted());
    QTest::keyClick(pDlg, Qt::Key_Escape);
    EXPECT_TRUE(pDlg->IsAborted());
    // close() returns false when the dialog refuses the close event.
    EXPECT_FALSE(pDlg->close());
    QCoreApplication::processEvents();
    ASSERT_TRUE(pDlg);
    EXPECT_TRUE(pDlg->isVisible());

    std::thread([&] { pDlg->PostClose(); }).join();
    // Events must run here for the posted close to take effect, so this waits up to 5 seconds
    // instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pDlg.isNull(); }, 5000));
}

} // namespace
