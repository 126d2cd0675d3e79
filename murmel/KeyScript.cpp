/*
 * Feeds a string of characters to a dialog as synthetic key events. Schedule queues the first
 * check on the event loop, TypeWhenActive re-arms itself by timer until the dialog is the active
 * window or the tries run out, and Type then sends a press and a release for each character.
 */
#include "murmel/KeyScript.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

int KeyOf(QChar c)
{
    switch (c.unicode()) {
    case '\n':
        return Qt::Key_Return;
    case '\t':
        return Qt::Key_Tab;
    case 0x1b:
        return Qt::Key_Escape;
    case ' ':
        return Qt::Key_Space;
    default:
        // Qt's codes for letters are those of the capitals, so 'a' gives 0x41; the typed case
        // survives in the event's text.
        return c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
    }
}

void Type(QWidget *pDialog, const QString &strKeys)
{
    for (QChar c : strKeys) {
        QWidget *pTarget = QApplication::focusWidget();
        if (!pTarget)
            pTarget = pDialog->focusWidget() ? pDialog->focusWidget() : pDialog;
        const int nKey = KeyOf(c);
        const QString text = (c == '\n' || c == '\t') ? QString() : QString(c);
        QKeyEvent press(QEvent::KeyPress, nKey, Qt::NoModifier, text);
        QApplication::sendEvent(pTarget, &press);
        QKeyEvent release(QEvent::KeyRelease, nKey, Qt::NoModifier, text);
        QApplication::sendEvent(pTarget, &release);
        // A key such as Return can close the dialog; the rest of the script is then dropped.
        if (!pDialog->isVisible())
            return;
    }
}

void TypeWhenActive(QPointer<QWidget> pDialog, QString strKeys, int nTriesLeft)
{
    if (!pDialog || !pDialog->isVisible())
        return;
    // 200 tries, 10 ms apart, wait about two seconds; after that the keys are typed even without
    // activation.
    if (QApplication::activeWindow() != pDialog && nTriesLeft > 0) {
        QTimer::singleShot(10, pDialog, [=] { TypeWhenActive(pDialog, strKeys, nTriesLeft - 1); });
        return;
    }
    Type(pDialog, strKeys);
}

} // namespace

QString CKeyScript::FromEnvironment()
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen"))
        return {};
    return qEnvironmentVariable("MURMEL_TEST_KEYS");
}

void CKeyScript::Schedule(QWidget *pDialog, const QString &strKeys)
{
    if (strKeys.isEmpty())
        return;
    QPointer<QWidget> guarded(pDialog);
    QTimer::singleShot(0, pDialog, [=] { TypeWhenActive(guarded, strKeys, 200); });
}
