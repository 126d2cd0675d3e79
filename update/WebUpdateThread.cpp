/*
 * Runs one web update on a worker thread and carries its questions to the window thread. Start
 * launches Run, which calls WebUpdate with this object and then posts the dialog's close. Folder
 * choice and error messages go through CallOnGuiThread, whose wait watches m_stop, while progress
 * reports and the abort descriptor go straight to the dialog.
 */
#include "update/WebUpdateThread.h"

#include "platform/GuiCall.h"
#include "update/ProgressDlg.h"
#include "widgets/FolderDialog.h"
#include "widgets/MessageBox.h"

#include <QPointer>

#include <memory>
#include <system_error>

CWebUpdateThread::CWebUpdateThread(CProgressDlg *pDlg) : m_pDlg(pDlg)
{
    m_stop.Create();
}

CWebUpdateThread::~CWebUpdateThread()
{
    Stop();
}

bool CWebUpdateThread::Start()
{
    // Without this descriptor Stop could not wake a waiting run before joining it.
    if (!m_stop.IsValid())
        return false;
    try {
        m_thread = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void CWebUpdateThread::Stop()
{
    if (!m_thread.joinable())
        return;
    // The request must precede the join: its callback signals m_stop, which releases a worker that
    // is waiting for this very thread.
    m_thread.request_stop();
    m_thread.join();
}

void CWebUpdateThread::Run(std::stop_token stop)
{
    // The run's waits (the network, the window thread) watch the stop descriptor.
    const std::stop_callback wake(stop, [this] { m_stop.Signal(); });
    WebUpdate(*this);
    m_pDlg->PostClose();
}

QString CWebUpdateThread::ChooseFolder(const QString &strTitle, const QString &strInitialFolder,
                                       const QString &strCheckFile)
{
    // Owned jointly with the lambda, so the string lives as long as either side needs it; it stays
    // empty, meaning cancelled, if the browser never ran.
    auto pResult = std::make_shared<QString>();
    CProgressDlg *pDlg = m_pDlg;
    CallOnGuiThread(m_pDlg, m_stop.Fd(), [=] {
        // On the heap: deleting the owner while the browser is open deletes it too.
        const QPointer<CFolderDialog> pBrowser =
            new CFolderDialog(pDlg->parentWidget(), strTitle, strInitialFolder);
        pBrowser->m_strCheckFile = strCheckFile;
        pBrowser->SetNoNewFolderButton(true);
        *pResult = pBrowser->Browse();
        delete pBrowser.data();
    });
    return *pResult;
}

void CWebUpdateThread::ShowError(const QString &strText)
{
    CProgressDlg *pDlg = m_pDlg;
    CallOnGuiThread(m_pDlg, m_stop.Fd(), [pDlg, strText] {
        CMessageBox::Show(pDlg->parentWidget(), strText, QMessageBox::Critical);
    });
}

FnDownloadProgress CWebUpdateThread::ProgressFunction() const
{
    CProgressDlg *pDlg = m_pDlg;
    return [pDlg](const SDownloadProgress &progress) { return pDlg->Report(progress); };
}

int CWebUpdateThread::AbortFd() const
{
    return m_pDlg->AbortFd();
}
