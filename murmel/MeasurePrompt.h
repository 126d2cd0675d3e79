#pragma once

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QSize>

class QWidget;

// The prompt as it is displayed: "\n" and "\r\n" end a line, a lone "\r" starts
// its line again (as on a terminal), a tab fills up to the next multiple of 8.
// Starts with one empty line, so "" gives one empty line and "ab\n" two lines.
QList<QByteArray> SplitPromptLines(const QByteArray &prompt);

// The font prompts are measured with: a sans font at pixel size 11.
QFont PromptMeasureFont();

// The pixel size the prompt needs in pDialog: the extent of the longest line (the
// first of the most bytes) plus 0.26 pixel per byte, by the number of lines plus
// one spare line. Measured on the dialog's prompt control (1001) when it exists.
QSize MeasurePrompt(const QByteArray &prompt, QWidget *pDialog);
