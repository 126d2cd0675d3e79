#include "update/WebUpdateCommand.h"

#include "update/ProgressDlg.h"
#include "update/WebUpdateThread.h"

#include <memory>

CProgressDlg *OnWebUpdate(QWidget *pMainWindow)
{
    auto *pDlg = new CProgressDlg(pMainWindow);
    pDlg->show();
    if (!pDlg->StartWorker(std::make_unique<CWebUpdateThread>(pDlg))) {
        delete pDlg;
        return nullptr;
    }
    return pDlg;
}
