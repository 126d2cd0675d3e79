/*
 * Sets up the echo prompt by passing fixed arguments to CPromptDialog.
 */
#include "murmel/AskEchoDlg.h"

CAskEchoDlg::CAskEchoDlg() : CPromptDialog(124, 65, false)
{
}
