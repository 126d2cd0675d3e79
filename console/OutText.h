#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <deque>

// The text a console keeps: its last lines joined by '\n', written the way a
// terminal writes them. '\n' ends the line (wherever the cursor stood) and starts a
// new one, '\r' returns to the start of the current line, and every other character
// overwrites the one under the cursor or extends the line; nothing is ever erased by
// a carriage return. When a new line would exceed the cap, the oldest line goes.
// A line that reaches the length cap goes on in a new line, as on a terminal that
// wraps (a carriage return then goes back to the start of that new line), so that
// no client can make the kept text grow without bound.
class COutText
{
public:
    static constexpr int nDefaultMaxLines = 1000;
    static constexpr int nMaxLineLength = 512;

    explicit COutText(int nMaxLines = nDefaultMaxLines, int nMaxLength = nMaxLineLength);

    void Append(QStringView text);
    void Clear();

    QStringView Text() const { return QStringView(m_aText).mid(m_nFront); }
    int LineCount() const { return int(m_aLineStart.size()); }
    qsizetype Cursor() const { return m_nCursor - m_nFront; }

    // What left the front since the last ResetDropped(), so that a view can keep a
    // selection and a scroll position on the same text.
    int DroppedLines() const { return m_nDroppedLines; }
    qsizetype DroppedChars() const { return m_nDroppedChars; }
    // Where the kept text may differ from the text at the last ResetDropped(), once
    // DroppedChars() are taken off that text's front: a view that showed it replaces
    // only what follows, however many writes came in between. 0 after Clear().
    qsizetype ChangedFrom() const { return std::max(m_nChangedFrom - m_nFront, qsizetype(0)); }
    void ResetDropped();

private:
    void WriteRun(QStringView run);
    void NewLine();
    void DropOldestLine();
    void Compact();

    // Dropped lines stay at the front of m_aText until they make up half of it, so a
    // dropped line costs no copy of the rest; m_nFront marks where the kept text starts.
    // The line starts and the cursor are indexes into m_aText.
    QString m_aText;
    qsizetype m_nFront = 0;
    std::deque<qsizetype> m_aLineStart;
    qsizetype m_nCursor = 0;
    int m_nMaxLines;
    int m_nMaxLength;
    int m_nDroppedLines = 0;
    qsizetype m_nDroppedChars = 0;
    qsizetype m_nChangedFrom = 0; // index into m_aText, as the line starts
};
