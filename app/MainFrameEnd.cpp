// The window's end when it is asked to go from outside (SIGTERM at a desktop
// logout, SIGINT from a terminal): File > Exit without its questions.
#include "app/MainFrame.h"

#include "engine/TunDocument.h"
#include "model/TunFile.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

// A disconnect of all may meet a connect-all still at work: the servers it
// connects are disconnected by the next round. After this many the window
// ends anyway; closing the document ends every client that is left.
constexpr int kDisconnectRounds = 3;
// How often the end looks again whether a dialog's loop has returned.
constexpr int kLoopWaitMs = 50;

} // namespace

void CMainFrame::EndWithoutQuestions()
{
    if (std::exchange(m_bEnding, true))
        return; // a second signal changes nothing: the end is under way
    CancelQuestions();
    m_pDocument->DisconnectAll();
    connect(&m_pDocument->Host(), &CSessionHost::JobsEnded, this, &CMainFrame::EndWhenSettled);
    // Queued: a cancelled dialog's loop must return before the window goes.
    QTimer::singleShot(0, this, &CMainFrame::EndWhenSettled);
}

// No one is there to answer: open dialogs are cancelled, open menus closed.
void CMainFrame::CancelQuestions()
{
    while (QWidget *pPopup = QApplication::activePopupWidget()) {
        if (!pPopup->close())
            break;
    }
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        if (auto *pDialog = qobject_cast<QDialog *>(pWidget); pDialog && pDialog->isVisible())
            pDialog->reject();
    }
}

void CMainFrame::EndWhenSettled()
{
    if (m_pDocument->Host().IsAnyJobRunning())
        return; // told again when the last one ends
    if (!m_pDocument->IsAllIdle() && ++m_nEndRounds < kDisconnectRounds) {
        m_pDocument->DisconnectAll();
        return;
    }
    // A dialog's or a menu's own event loop must have returned: the code after
    // it may still use what closing the window deletes.
    if (QThread::currentThread()->loopLevel() > 1 || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget()) {
        CancelQuestions();
        QTimer::singleShot(kLoopWaitMs, this, &CMainFrame::EndWhenSettled);
        return;
    }
    KeepUnsavedChanges();
    m_bQuitting = true;
    close();
}

// The changes the user did not save are not thrown away and do not replace
// the file unasked: they go to a copy of their own, and standard error names it.
void CMainFrame::KeepUnsavedChanges()
{
    if (!m_pDocument->IsModified())
        return;
    const QString strDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           QStringLiteral("/unsaved");
    const QString strBase = m_strPathName.isEmpty() ? QStringLiteral("Untitled")
                                                    : QFileInfo(m_strPathName).completeBaseName();
    const QString strPath =
        strDir +
        QStringLiteral("/%1-%2.tun")
            .arg(strBase, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString strError;
    if (QDir().mkpath(strDir) && TunFile::Save(m_pDocument->Model(), strPath, &strError)) {
        std::fprintf(stderr, "velmora: the unsaved changes are kept in %s\n", qPrintable(strPath));
        m_pDocument->SetModified(false);
        return;
    }
    std::fprintf(stderr, "velmora: the unsaved changes could not be kept in %s: %s\n",
                 qPrintable(strPath), qPrintable(strError));
}
