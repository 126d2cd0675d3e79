/*
 * Runs one modal prompt inside a QApplication that lives only for the call. The entry point picks
 * the echo or the password dialog, and Show gives it the prompt, runs it and passes the answer to
 * the reply's callback. Request and reply are used without a null check, so both must be valid.
 */
#include "murmel/DialogModule.h"

#include "murmel/AskEchoDlg.h"
#include "murmel/KeyScript.h"
#include "murmel/MurmelDlg.h"

#include <QApplication>

namespace {

template <typename Dlg>
void Show(Dlg &dlg, const MurmelDialogRequest &request, MurmelDialogReply &reply)
{
    dlg.m_strPrompt = QByteArray(request.pPrompt, qsizetype(request.nPrompt));
    // Has to come before DoModal, which returns only with the dialog's result.
    CKeyScript::Schedule(&dlg, CKeyScript::FromEnvironment());
    reply.nResult = dlg.DoModal();
    // The pointer refers to the dialog's own answer, so the callback must copy what it wants to
    // keep.
    if (reply.nResult == IDOK && reply.pfnTakeAnswer)
        reply.pfnTakeAnswer(reply.pContext, dlg.m_strAnswer.Data(), dlg.m_strAnswer.Size());
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
MurmelShowDialog(const MurmelDialogRequest *pRequest, MurmelDialogReply *pReply)
{
    // Qt reads options such as -platformpluginpath from its arguments; the
    // prompt's words (which a server can choose) must never reach it.
    int qtArgc = 1;
    char *qtArgv[] = {const_cast<char *>(pRequest->pszProgram), nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Murmel"));

    if (pRequest->bEcho) {
        CAskEchoDlg dlg;
        Show(dlg, *pRequest, *pReply);
    } else {
        CMurmelDlg dlg;
        dlg.m_bOfferSave = pRequest->bOfferSave;
        // A request to start checked counts only when saving is offered; the reply below is masked
        // the same way.
        dlg.m_bSavePassword = pRequest->bSaveChecked && pRequest->bOfferSave;
        Show(dlg, *pRequest, *pReply);
        pReply->bSavePassword = dlg.m_bSavePassword && pRequest->bOfferSave;
    }
}
