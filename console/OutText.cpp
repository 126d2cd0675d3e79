/*
 * Applies terminal-style writes to one string and keeps only its last lines. Append() splits the
 * input at control characters, WriteRun() overwrites or extends the last line, and NewLine() drops
 * the oldest line at the cap. Positions are indexes into m_aText until Compact() shifts them
 * together; m_nChangedFrom holds the earliest change for a view.
 */
#include "console/OutText.h"

#include <algorithm>

COutText::COutText(int nMaxLines, int nMaxLength)
    : m_nMaxLines(std::max(nMaxLines, 1)), m_nMaxLength(std::max(nMaxLength, 1))
{
    Clear();
}

void COutText::Clear()
{
    m_aText.clear();
    m_nFront = 0;
    m_aLineStart.assign(1, 0);
    m_nCursor = 0;
    // Must follow the emptying: the change mark is taken from the text size, here 0.
    ResetDropped();
}

void COutText::ResetDropped()
{
    m_nDroppedLines = 0;
    m_nDroppedChars = 0;
    m_nChangedFrom = m_aText.size();
}

void COutText::Append(QStringView text)
{
    qsizetype nRun = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r' && c != u'\0')
            continue;
        WriteRun(text.mid(nRun, i - nRun));
        nRun = i + 1;
        if (c == u'\n')
            NewLine();
        else if (c == u'\r')
            m_nCursor = m_aLineStart.back();
        // A NUL shows nothing; it must not cut off the text that follows it either.
    }
    WriteRun(text.mid(nRun));
}

// Overwrites from the cursor on and extends the line where the run goes past its end;
// a character that would go past the length cap starts a new line.
void COutText::WriteRun(QStringView run)
{
    if (!run.isEmpty())
        m_nChangedFrom = std::min(m_nChangedFrom, m_nCursor);
    while (!run.isEmpty()) {
        // With a line start of 100 and a cap of 512, a cursor at 612 has no room left.
        qsizetype nRoom = m_aLineStart.back() + m_nMaxLength - m_nCursor;
        if (nRoom <= 0) {
            NewLine();
            nRoom = m_nMaxLength;
        }
        const QStringView part = run.first(std::min(run.size(), nRoom));
        // After "abc\r", writing "X" overwrites one character and appends none, leaving "Xbc".
        const qsizetype nOverwrite = std::min(part.size(), m_aText.size() - m_nCursor);
        if (nOverwrite > 0)
            std::copy(part.begin(), part.begin() + nOverwrite, m_aText.begin() + m_nCursor);
        m_aText.append(part.mid(nOverwrite));
        m_nCursor += part.size();
        run = run.mid(part.size());
    }
}

void COutText::NewLine()
{
    // The break goes at the end of the text, even when a carriage return left the cursor before
    // it.
    m_nChangedFrom = std::min(m_nChangedFrom, m_aText.size());
    m_aText.append(u'\n');
    if (int(m_aLineStart.size()) >= m_nMaxLines)
        DropOldestLine();
    m_nCursor = m_aText.size();
    m_aLineStart.push_back(m_nCursor);
}

void COutText::DropOldestLine()
{
    const qsizetype nChars = m_aLineStart[1] - m_aLineStart[0];
    m_aLineStart.pop_front();
    m_nFront = m_aLineStart.front();
    ++m_nDroppedLines;
    m_nDroppedChars += nChars;
    // Removing the front moves all that remains, so it waits until less is moved than removed:
    // 70000 dropped of 130000 moves 60000.
    if (m_nFront > 65536 && m_nFront > m_aText.size() / 2)
        Compact();
}

void COutText::Compact()
{
    m_aText.remove(0, m_nFront);
    for (qsizetype &nStart : m_aLineStart)
        nStart -= m_nFront;
    m_nCursor -= m_nFront;
    // Goes negative when the change began in a dropped line; ChangedFrom() then reports 0.
    m_nChangedFrom -= m_nFront;
    m_nFront = 0;
}
