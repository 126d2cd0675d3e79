/*
 * Shows modal message boxes, or answers them from a script without showing them. Show first
 * records the box, then takes the oldest queued answer, then the default answer if answer-all is
 * on, and only otherwise opens a real box. The queue, the record and the switch are shared by all
 * callers until Reset clears them.
 */
#include "widgets/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>

namespace {

// Only the GUI thread shows message boxes, so plain statics serve.
QList<QMessageBox::StandardButton> s_aAnswers;
QList<CMessageBox::Shown> s_aShown;
bool s_bAnswerAll = false;

// An explicit default wins, then Ok if offered. Yes and No without a default therefore give
// NoButton.
QMessageBox::StandardButton DefaultAnswer(QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
}

} // namespace

QMessageBox::StandardButton
CMessageBox::Show(QWidget *pParent, const QString &strText, QMessageBox::Icon icon,
                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                  const QString &strDetail, const QList<ButtonText> &aButtonTexts)
{
    // Recorded before any return, so scripted and real boxes both appear in TakeShown.
    s_aShown.append({strText, icon, aButtonTexts});
    if (!s_aAnswers.isEmpty())
        return s_aAnswers.takeFirst();
    if (s_bAnswerAll)
        return DefaultAnswer(buttons, defaultButton);

    // The caption is the program's name; the text is shown as plain text, since
    // it may hold names and addresses that came from outside.
    QMessageBox box(icon, QStringLiteral("Velmora"), strText, buttons, pParent);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    if (!strDetail.isEmpty())
        box.setDetailedText(strDetail);
    for (const ButtonText &text : aButtonTexts) {
        // button() is null for a button the box lacks, so a text for Yes is skipped in a box that
        // has only Ok.
        if (QAbstractButton *pButton = box.button(text.button))
            pButton->setText(text.strText);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void CMessageBox::SetNextAnswer(QMessageBox::StandardButton answer)
{
    s_aAnswers.append(answer);
}

void CMessageBox::SetAnswerAll(bool bAnswerAll)
{
    s_bAnswerAll = bAnswerAll;
}

QList<CMessageBox::Shown> CMessageBox::TakeShown()
{
    QList<Shown> aShown;
    // The swap leaves the record empty, so a second call returns only boxes shown since this one.
    aShown.swap(s_aShown);
    return aShown;
}

void CMessageBox::Reset()
{
    s_aAnswers.clear();
    s_aShown.clear();
    s_bAnswerAll = false;
}
