#pragma once

#include "murmel/PromptDialog.h"

class QCheckBox;

// The password dialog: the answer is masked, and "Save Password" asks the
// program to remember it.
class CMurmelDlg : public CPromptDialog
{
    Q_OBJECT

public:
    CMurmelDlg();

    bool m_bSavePassword = false; // the check box; set before DoModal, read after IDOK
    bool m_bOfferSave = true;     // else the check box is disabled and stays unticked

protected:
    void DoDataExchange(bool bSave) override;
    void OnInitDialog() override;

private:
    QCheckBox *m_pSave;
};
