#pragma once

#include "murmel/DialogResult.h"
#include "murmel/Secret.h"
#include "murmel/SizePosWndCtrl.h"

#include <QByteArray>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Control identifiers of both prompt dialogs.
enum : uint32_t
{
    IDC_ANSWER = 1000,
    IDC_PROMPT = 1001,
    IDC_SAVEPASSWORD = 1002,
};

// What the password dialog and the echo dialog share: caption "read_passphrase",
// the prompt above the answer field, OK and Cancel. When shown, the dialog grows
// to fit its prompt (never below its template size) and the controls follow by
// their layout rules; the answer field then has the keyboard focus.
class CPromptDialog : public QDialog
{
    Q_OBJECT

public:
    ~CPromptDialog() override;

    // Shows the dialog modally: IDOK after OK (m_strAnswer then holds what was
    // typed), IDCANCEL after Cancel, Esc or the close box.
    int DoModal();

    QByteArray m_strPrompt; // set before DoModal; the prompt as the program got it
    CSecret m_strAnswer;    // after IDOK: the answer, in the locale's encoding
    CSizePosWndCtrl m_sizePos;

protected:
    // cxDlu by cyDlu is the template's client size in dialog units.
    CPromptDialog(int cxDlu, int cyDlu, bool bMaskAnswer);

    // Moves member values into the controls, or (bSave) the controls' values into
    // the members.
    virtual void DoDataExchange(bool bSave);
    // Fills the controls and adds the layout rules.
    virtual void OnInitDialog();

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void accept() override;

    // Creates a control at its template rectangle (dialog units) with its id.
    void PlaceControl(QWidget *pControl, uint32_t nID, int x, int y, int cx, int cy);

    QPushButton *m_pOk;
    QPushButton *m_pCancel;
    QLineEdit *m_pAnswer;
    QLabel *m_pPrompt;

private:
    void OnShowWindow();
    void OnSize(int cx, int cy);
    void TakeAnswer();
};
