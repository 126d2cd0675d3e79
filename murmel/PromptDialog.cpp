#include "murmel/PromptDialog.h"

#include "murmel/MeasurePrompt.h"
#include "murmel/TemplateFont.h"
#include "widgets/DialogUnits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <sodium.h>

#include <algorithm>

CPromptDialog::CPromptDialog(int cxDlu, int cyDlu, bool bMaskAnswer)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("read_passphrase"));
    setFont(TemplateFont());
    const CDialogUnits units(font());
    setFixedSize(units.X(cxDlu), units.Y(cyDlu));

    // Created in template order, which is also the tab order.
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pAnswer = new QLineEdit(this);
    m_pAnswer->setEchoMode(bMaskAnswer ? QLineEdit::Password : QLineEdit::Normal);
    // Prompts can come from the server (keyboard-interactive logins): shown as
    // plain text only, never as markup.
    m_pPrompt = new QLabel(QStringLiteral("prompt"), this);
    m_pPrompt->setTextFormat(Qt::PlainText);
    m_pPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pPrompt->setFocusPolicy(Qt::NoFocus);

    const int yButtons = cyDlu - 21;
    PlaceControl(m_pOk, IDOK, 7, yButtons, 50, 14);
    PlaceControl(m_pCancel, IDCANCEL, 67, yButtons, 50, 14);
    PlaceControl(m_pAnswer, IDC_ANSWER, 7, 22, 110, 12);
    PlaceControl(m_pPrompt, IDC_PROMPT, 7, 7, 110, 8);

    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

CPromptDialog::~CPromptDialog() = default;

void CPromptDialog::PlaceControl(QWidget *pControl, uint32_t nID, int x, int y, int cx, int cy)
{
    CSizePosWndCtrl::SetControlId(pControl, nID);
    pControl->setGeometry(CDialogUnits(font()).Rect(x, y, cx, cy));
}

int CPromptDialog::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CPromptDialog::DoDataExchange(bool bSave)
{
    if (bSave) {
        TakeAnswer();
        return;
    }
    m_pAnswer->setText(QString::fromLocal8Bit(m_strAnswer.Data(), qsizetype(m_strAnswer.Size())));
    // The prompt is shown in the lines it is measured in.
    m_pPrompt->setText(QString::fromLocal8Bit(SplitPromptLines(m_strPrompt).join('\n')));
}

void CPromptDialog::OnInitDialog()
{
    DoDataExchange(false);
    m_sizePos.m_pWnd = this;
    m_sizePos.m_aData.clear();
    // The prompt's rule comes first: OnShowWindow reads its reference sizes.
    m_sizePos.AddControl(IDC_PROMPT, 0, 0, 1, 1);
    m_sizePos.AddControl(IDC_ANSWER, 0, 1, 1, 0);
    m_sizePos.AddControl(IDOK, 0.5f, 1, 0, 0);
    m_sizePos.AddControl(IDCANCEL, 0.5f, 1, 0, 0);
}

void CPromptDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    OnShowWindow();
}

void CPromptDialog::OnShowWindow()
{
    if (m_sizePos.m_aData.empty())
        return;
    const QSize size = MeasurePrompt(m_strPrompt, this);
    const _SZPOSDATA &prompt = m_sizePos.m_aData.front();
    const int cxWindow = std::max(prompt.cxWindow, prompt.cxWindow - prompt.cxCtrl + size.width());
    const int cyWindow = std::max(prompt.cyWindow, prompt.cyWindow - prompt.cyCtrl + size.height());
    // Qt sizes the client area: take off the frame the rule saw.
    setFixedSize(cxWindow - (prompt.cxWindow - prompt.cxClient),
                 cyWindow - (prompt.cyWindow - prompt.cyClient));
    // A window not yet on screen gets its resize event later; the rules place
    // the controls from their reference sizes, so placing them now is the same.
    OnSize(width(), height());
    m_pAnswer->setFocus(Qt::OtherFocusReason);
}

void CPromptDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    OnSize(width(), height());
}

void CPromptDialog::OnSize(int cx, int cy)
{
    for (size_t i = 0; i < m_sizePos.m_aData.size(); ++i)
        m_sizePos.MoveControl(int(i), cx, cy);
}

void CPromptDialog::accept()
{
    DoDataExchange(true);
    QDialog::accept();
}

void CPromptDialog::TakeAnswer()
{
    QString text = m_pAnswer->text();
    QByteArray local = text.toLocal8Bit();
    m_strAnswer.Assign(local.constData(), size_t(local.size()));
    sodium_memzero(local.data(), size_t(local.size()));
    // Once the field lets go of its text, this copy is the last one: wipe it.
    m_pAnswer->setText(QString());
    if (text.isDetached())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
}
