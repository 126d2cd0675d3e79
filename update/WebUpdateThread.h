#pragma once

#include "platform/EventFd.h"
#include "update/WebUpdate.h"

#include <stop_token>
#include <thread>

class CProgressDlg;

// The worker thread of one web update: runs WebUpdate() and then closes its
// progress dialog. The folder browser and the message boxes it needs are carried
// over to the window thread and waited for; every such wait, and every wait for
// the network, ends at once on Stop().
class CWebUpdateThread final : public CWebUpdateUi
{
public:
    // pDlg owns this object and outlives the thread.
    explicit CWebUpdateThread(CProgressDlg *pDlg);
    ~CWebUpdateThread() override;
    CWebUpdateThread(const CWebUpdateThread &) = delete;
    CWebUpdateThread &operator=(const CWebUpdateThread &) = delete;

    // False when no thread could be started.
    bool Start();
    // Ends the run's waits and joins the thread. Window thread.
    void Stop();

    QString ChooseFolder(const QString &strTitle, const QString &strInitialFolder,
                         const QString &strCheckFile) override;
    void ShowError(const QString &strText) override;
    FnDownloadProgress ProgressFunction() const override;
    int AbortFd() const override;
    int StopFd() const override { return m_stop.Fd(); }

private:
    void Run(std::stop_token stop);

    CProgressDlg *m_pDlg;
    CEventFd m_stop;
    std::jthread m_thread;
};
