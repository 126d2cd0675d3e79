#include "update/WebUpdateCommand.h"

#include "update/ProgressDlg.h"
#include "update/WebUpdateThread.h"

#include <QPointer>

#include <memory>

namespace {

// The dialog of the run that is going; it deletes itself when the run ends.
QPointer<CProgressDlg> g_pRunning;

} // namespace

CProgressDlg *OnWebUpdate(QWidget *pMainWindow)
{
    if (g_pRunning) {
        g_pRunning->raise();
        g_pRunning->activateWindow();
        return g_pRunning;
    }
    auto *pDlg = new CProgressDlg(pMainWindow);
    pDlg->show();
    if (!pDlg->StartWorker(std::make_unique<CWebUpdateThread>(pDlg))) {
        delete pDlg;
        return nullptr;
    }
    g_pRunning = pDlg;
    return pDlg;
}

bool IsWebUpdateRunning()
{
    return !g_pRunning.isNull();
}
