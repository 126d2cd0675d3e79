#pragma once

#include "platform/EventFd.h"
#include "update/DownloadProgress.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CWebUpdateThread;
class QLabel;
class QProgressBar;
class QPushButton;

// The download's progress dialog (318, "Copy"): a status text, a progress bar and
// Abort. Modeless and without a close box; Escape is the same as Abort. It is
// closed by the worker that owns it when the run ends, and then deletes itself.
//
// The worker reaches it only through Report (posted updates and the Abort
// event) and the calls it carries over to the window thread. The dialog owns the
// worker: deleting the dialog (with its owner window, at the latest) aborts the
// run, stops the worker's waits and joins it before anything of the dialog goes.
class CProgressDlg : public QDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 318,
        IDC_PROGRESS = 1010,
        IDC_TEXT = 1011,
        IDC_ABORT = 1012,
    };

    // Creates the dialog, centred over pMainWindow (its owner; may be null), not yet
    // shown.
    explicit CProgressDlg(QWidget *pMainWindow);
    ~CProgressDlg() override;

    // Shows a download's progress; Cancel once Abort was pressed. Any thread.
    EProgressAnswer Report(const SDownloadProgress &progress);

    // Signalled once Abort was pressed (or the dialog goes); stays signalled.
    int AbortFd() const { return m_hAbort.Fd(); }
    bool IsAborted() const { return m_hAbort.IsSignalled(); }

    // Window thread: hands the dialog the worker it is to own, then starts it.
    bool StartWorker(std::unique_ptr<CWebUpdateThread> pWorker);
    // Any thread: asks the window thread to close and delete the dialog.
    void PostClose();

    QProgressBar *ProgressBar() const { return m_progress; }
    QLabel *TextLabel() const { return m_pText; }
    QPushButton *AbortButton() const { return m_pAbort; }

protected:
    void closeEvent(QCloseEvent *pEvent) override;
    void reject() override;

private:
    void OnAbort();
    void ShowText();
    void PostPosition(int64_t nPosition);

    QProgressBar *m_progress;
    QLabel *m_pText;
    QPushButton *m_pAbort;
    CEventFd m_hAbort;

    std::mutex m_textMutex;
    QString m_strText; // written by Report, shown by ShowText
    std::atomic<int> m_nPosition{0};
    std::atomic<bool> m_bPositionPosted{false};
    bool m_bClosing = false;
    std::unique_ptr<CWebUpdateThread> m_pWorker;
};
