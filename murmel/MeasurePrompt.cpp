/*
 * Works out how much room a prompt needs on screen. SplitPromptLines turns the raw bytes into
 * display lines, and MeasurePrompt takes the width from the line with the most bytes and the
 * height from the number of lines.
 */
#include "murmel/MeasurePrompt.h"

#include "murmel/SizePosWndCtrl.h"

#include <QFontMetrics>
#include <QString>
#include <QWidget>

QList<QByteArray> SplitPromptLines(const QByteArray &prompt)
{
    QList<QByteArray> lines{QByteArray()};
    qsizetype segStart = 0;
    bool bReturnPending = false;
    for (qsizetype i = 0; i < prompt.size(); ++i) {
        const char c = prompt[i];
        if (c == '\n') {
            lines.back() += prompt.mid(segStart, i - segStart);
            lines.append(QByteArray());
            segStart = i + 1;
            bReturnPending = false;
            continue;
        }
        // A return discards the line only when something other than "\n" follows: "ab\rc" leaves
        // "c", while "ab\r\n" and a final "ab\r" keep "ab".
        if (bReturnPending) {
            lines.back().clear();
            bReturnPending = false;
        }
        if (c == '\r') {
            lines.back() += prompt.mid(segStart, i - segStart);
            bReturnPending = true;
            segStart = i + 1;
        }
        if (c == '\t') {
            lines.back() += prompt.mid(segStart, i - segStart);
            // Counting from segStart is enough, since a segment starts at column 0 or at a tab
            // stop: "abc\t" gets 5 blanks, and a tab at column 8 gets 8.
            lines.back() += QByteArray(8 - (i - segStart) % 8, ' ');
            segStart = i + 1;
        }
    }
    lines.back() += prompt.mid(segStart);
    return lines;
}

QFont PromptMeasureFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

QSize MeasurePrompt(const QByteArray &prompt, QWidget *pDialog)
{
    const QList<QByteArray> lines = SplitPromptLines(prompt);
    // The list holds at least one line even for an empty prompt, so front() is valid.
    const QByteArray *pLongest = &lines.front();
    for (const QByteArray &line : lines) {
        if (line.size() > pLongest->size())
            pLongest = &line;
    }
    QWidget *pPrompt = CSizePosWndCtrl::ControlById(pDialog, 1001);
    QWidget *pDevice = pPrompt ? pPrompt : pDialog;
    const QFontMetrics metrics =
        pDevice ? QFontMetrics(PromptMeasureFont(), pDevice) : QFontMetrics(PromptMeasureFont());
    const unsigned cxExtent =
        unsigned(metrics.horizontalAdvance(QString::fromLocal8Bit(*pLongest)));
    const unsigned nLength = unsigned(pLongest->size());
    // Integer division rounds down: 10 bytes add 260 / 100 = 2 pixels.
    const int cx = int(cxExtent + (nLength * 26u) / 100u);
    const int cy = int(lines.size() + 1) * metrics.height();
    return QSize(cx, cy);
}
