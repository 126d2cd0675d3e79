#include "headless/ServerConsole.h"

#include "headless/LineWriter.h"

void CServerConsole::SetName(const QString &strName)
{
    std::lock_guard guard(m_lock);
    m_strName = strName;
}

void CServerConsole::Flush()
{
    std::lock_guard guard(m_lock);
    if (!m_strPending.isEmpty())
        EmitLocked(m_strPending);
    m_strPending.clear();
}

void CServerConsole::Write(QStringView text)
{
    // Lines go out under this console's lock: two threads writing to one server
    // (a job's status line and the client's stderr) keep their order.
    std::lock_guard guard(m_lock);
    m_strPending += text;
    qsizetype nStart = 0;
    for (;;) {
        const qsizetype nEnd = m_strPending.indexOf(u'\n', nStart);
        if (nEnd >= 0) {
            EmitLocked(QStringView(m_strPending).mid(nStart, nEnd - nStart));
            nStart = nEnd + 1;
        } else if (m_strPending.size() - nStart > kMaxLine) {
            EmitLocked(QStringView(m_strPending).mid(nStart, kMaxLine));
            nStart += kMaxLine;
        } else {
            break;
        }
    }
    m_strPending.remove(0, nStart);
}

void CServerConsole::EmitLocked(QStringView line)
{
    // CR LF is the engine's own line end; a CR that ends a piece waits with it.
    while (line.endsWith(u'\r'))
        line.chop(1);
    QString strLine;
    strLine.reserve(m_strName.size() + 3 + line.size());
    strLine.append(u'[').append(m_strName).append(QStringLiteral("] ")).append(line);
    m_out.WriteLine(strLine);
}
