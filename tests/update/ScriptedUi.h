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
    FnDownloadProgress ProgressFunction() const override
    {
        auto *pSelf = const_cast<CScriptedUi *>(this);
        return [pSelf](const SDownloadProgress &progress) { return pSelf->Report(progress); };
    }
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
    EProgressAnswer Report(const SDownloadProgress &progress)
    {
        if (progress.eStage == SDownloadProgress::EStage::Start) {
            ++nDownloads;
            return EProgressAnswer::Continue;
        }
        if (nDownloads == nAbortAfterDownload) {
            if (progress.nTotal > 0 && progress.nReceived >= progress.nTotal)
                m_abort.Signal();
            return EProgressAnswer::Continue;
        }
        if (++nBlocks == 1 && bAbortAtFirstBlock)
            m_abort.Signal();
        return m_abort.IsSignalled() ? EProgressAnswer::Cancel : EProgressAnswer::Continue;
    }

    CEventFd m_abort;
};
