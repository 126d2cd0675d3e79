#include "engine/SessionLog.h"

#include "console/StdOut.h"
#include "engine/EngineFatal.h"
#include "engine/EngineLogging.h"

void CSessionLog::Error(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    VError(pszFormat, args);
    va_end(args);
}

void CSessionLog::VError(const char *pszFormat, va_list args)
{
    Write(QString::vasprintf(pszFormat, args) + QStringLiteral("\r\n"));
}

void CSessionLog::Fatal(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const QString strLine = QString::vasprintf(pszFormat, args);
    va_end(args);
    Write(strLine + QStringLiteral("\r\n"));
    throw CEngineFatal(strLine);
}

void CSessionLog::Trace(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    VTrace(pszFormat, args);
    va_end(args);
}

void CSessionLog::VTrace(const char *pszFormat, va_list args)
{
    // Formatting costs nothing while the category is off, which is the rule.
    if (!lcEngine().isDebugEnabled())
        return;
    // Quoted: text from the server (extension names, paths) comes out with its
    // control characters escaped.
    qCDebug(lcEngine) << QString::vasprintf(pszFormat, args);
}

void CSessionLog::SetConsole(CStdOut *p)
{
    std::unique_lock lock(m_mutex);
    if (m_pConsole == p)
        return;
    m_pConsole = p;
    m_cvIdle.wait(lock, [this] { return m_nWriters == 0; });
}

CStdOut *CSessionLog::Console() const
{
    std::lock_guard lock(m_mutex);
    return m_pConsole;
}

// The gate's own lock is never held while a write runs: a write may wait for
// room in the console, and the console's window thread may meanwhile set a
// console itself.
void CSessionLog::Write(const QString &strText)
{
    CStdOut *p;
    {
        std::lock_guard lock(m_mutex);
        p = m_pConsole;
        if (!p)
            return;
        ++m_nWriters;
    }
    p->Print(strText, m_release.get_token());
    std::lock_guard lock(m_mutex);
    if (--m_nWriters == 0)
        m_cvIdle.notify_all();
}
