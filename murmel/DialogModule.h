#pragma once

#include <cstddef>

// The prompt dialogs live in a module of their own (murmel-dialogs.so beside the
// program) that is loaded only when a question needs a window. Most runs answer
// from the store, and they then never load the window framework, which costs
// more than all the rest of such a run.

struct MurmelDialogRequest
{
    const char *pszProgram; // argv[0], the only argument the window framework sees
    const char *pPrompt;    // the prompt, nPrompt bytes in the locale's encoding
    size_t nPrompt;
    bool bEcho;        // the echo dialog; else the password dialog
    bool bSaveChecked; // password dialog: "Save Password" starts checked
    // password dialog: "Save Password" can be ticked; else it shows unticked and
    // disabled, for an answer that is never saved
    bool bOfferSave = true;
};

struct MurmelDialogReply
{
    int nResult = 0;            // IDOK or IDCANCEL
    bool bSavePassword = false; // password dialog after IDOK: the check box
    // Receives the answer after IDOK; the module wipes its own copy afterwards.
    void (*pfnTakeAnswer)(void *pContext, const char *pAnswer, size_t nAnswer) = nullptr;
    void *pContext = nullptr;
};

// The module's entry point: shows the dialog modally and fills in the reply.
extern "C" void MurmelShowDialog(const MurmelDialogRequest *pRequest, MurmelDialogReply *pReply);
using PFNMURMELSHOWDIALOG = void (*)(const MurmelDialogRequest *, MurmelDialogReply *);
inline constexpr const char kDialogModuleName[] = "murmel-dialogs.so";
inline constexpr const char kDialogEntryPoint[] = "MurmelShowDialog";
