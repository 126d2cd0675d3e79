#pragma once

#include "murmel/PromptDialog.h"

// The echo dialog: the answer is shown as it is typed (a yes/no question, a
// user name).
class CAskEchoDlg : public CPromptDialog
{
    Q_OBJECT

public:
    CAskEchoDlg();
};
