#include "console/StdOut.h"

void CStdOut::Printf(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    VPrintf(pszFormat, args);
    va_end(args);
}

void CStdOut::VPrintf(const char *pszFormat, va_list args)
{
    const QString strText = QString::vasprintf(pszFormat, args);
    Write(strText);
}
