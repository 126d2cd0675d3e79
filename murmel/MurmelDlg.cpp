/*
 * Adds a save check box to the prompt dialog and carries its state to and from m_bSavePassword.
 */
#include "murmel/MurmelDlg.h"

#include <QCheckBox>

CMurmelDlg::CMurmelDlg() : CPromptDialog(124, 78, true)
{
    m_pSave = new QCheckBox(QStringLiteral("Save Password"), this);
    PlaceControl(m_pSave, IDC_SAVEPASSWORD, 7, 41, 71, 8);
}

void CMurmelDlg::DoDataExchange(bool bSave)
{
    CPromptDialog::DoDataExchange(bSave);
    if (bSave) {
        m_bSavePassword = m_bOfferSave && m_pSave->isChecked();
    } else {
        m_pSave->setChecked(m_bOfferSave && m_bSavePassword);
        m_pSave->setEnabled(m_bOfferSave);
    }
}

void CMurmelDlg::OnInitDialog()
{
    // The base goes first because it empties the rule list; a rule added before it would be lost.
    CPromptDialog::OnInitDialog();
    m_sizePos.AddControl(IDC_SAVEPASSWORD, 0, 1, 0, 0);
}
