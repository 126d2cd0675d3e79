#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

// The program's message boxes: a fixed text, an icon and buttons, as one modal box.
//
// Tests script the answers: SetNextAnswer queues the answer that the next box
// gives without being shown. Every box, shown or answered, is recorded, so a
// test can see which texts the user would have read.
class CMessageBox
{
public:
    // A button that says what it does instead of its standard text; it still
    // answers with its standard button.
    struct ButtonText
    {
        QMessageBox::StandardButton button;
        QString strText;
    };

    struct Shown
    {
        QString strText;
        QMessageBox::Icon icon;
        QList<ButtonText> aButtonTexts;
    };

    // strDetail, when given, is offered behind the box's details button.
    static QMessageBox::StandardButton
    Show(QWidget *pParent, const QString &strText, QMessageBox::Icon icon,
         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
         const QString &strDetail = QString(), const QList<ButtonText> &aButtonTexts = {});

    static void SetNextAnswer(QMessageBox::StandardButton answer);
    // Every later box answers with its default button (Ok when it has none)
    // unless an answer is queued; for tests that only watch.
    static void SetAnswerAll(bool bAnswerAll);
    // The boxes since the last call, oldest first.
    static QList<Shown> TakeShown();
    // Forgets queued answers and recorded boxes.
    static void Reset();
};
