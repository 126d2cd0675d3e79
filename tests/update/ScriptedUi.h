#pragma once

#include "platform/EventFd.h"
#include "update/WebUpdate.h"

#include <deque>
#include <vector>

// The web update's user interface played by the test: folder answers given in
// advance, messages recorded, and an Abort pressed at the first block, or just as
// a download completed, if asked.
class CScriptedUi final : public CWebUpdateUi
{
public:
    struct SFolderRequest
    {
        QString strTitle, strInitialFolder, strCheckFile;
    };

    CScriptedUi() { m_abort.Create(); }

    QString ChooseFolder(const QString &strTitle, const QString &strInitialFolder,
                         const QString &strCheckFile) override
    {
        aRequests.push_back({strTitle, strInitialFolder, strCheckFile});
        if (aFolders.empty())
            return {};
        const QString strAnswer = aFolders.front();
        aFolders.pop_front();
        return strAnswer;
    }
    void ShowError(const QString &strText) override { aErrors.push_back(strText); }
    LPPROGRESS_ROUTINE ProgressRoutine() const override { return &Routine; }
    void *ProgressData() const override { return const_cast<CScriptedUi *>(this); }
    int AbortFd() const override { return m_abort.Fd(); }
    int StopFd() const override { return -1; }

    std::deque<QString> aFolders;
    std::vector<SFolderRequest> aRequests;
    std::vector<QString> aErrors;
    bool bAbortAtFirstBlock = false;
    // Abort is pressed once this download (1: the updater, 2: its signature) has
    // all its bytes, too late to cancel it.
    int nAbortAfterDownload = 0;
    int nBlocks = 0;
    int nDownloads = 0;

private:
    static uint32_t Routine(int64_t nTotal, int64_t nTransferred, int64_t, int64_t, uint32_t,
                            uint32_t dwReason, const void *, int, void *pData)
    {
        auto *pSelf = static_cast<CScriptedUi *>(pData);
        if (dwReason == CALLBACK_STREAM_SWITCH) {
            ++pSelf->nDownloads;
            return PROGRESS_CONTINUE;
        }
        if (pSelf->nDownloads == pSelf->nAbortAfterDownload) {
            if (nTotal > 0 && nTransferred >= nTotal)
                pSelf->m_abort.Signal();
            return PROGRESS_CONTINUE;
        }
        if (++pSelf->nBlocks == 1 && pSelf->bAbortAtFirstBlock)
            pSelf->m_abort.Signal();
        return pSelf->m_abort.IsSignalled() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
    }

    CEventFd m_abort;
};
