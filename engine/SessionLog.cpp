#include "engine/SessionLog.h"

#include "console/StdOut.h"
#include "engine/EngineFatal.h"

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

void CSessionLog::VFatal(const char *pszFormat, va_list args)
{
    const QString strLine = QString::vasprintf(pszFormat, args);
    Write(strLine + QStringLiteral("\r\n"));
    throw CEngineFatal(strLine);
}

void CSessionLog::Write(const QString &strText)
{
    if (CStdOut *p = pConsole.load())
        p->Print(strText);
}
