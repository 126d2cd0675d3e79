/*
 * Formats printf-style arguments into one string and hands it to Write() in a single call, keeping
 * it whole.
 */
#include "console/StdOut.h"

int CStdOut::Printf(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const int nChars = VPrintf(pszFormat, args);
    va_end(args);
    return nChars;
}

int CStdOut::VPrintf(const char *pszFormat, va_list args)
{
    const QString strText = QString::vasprintf(pszFormat, args);
    Write(strText);
    return int(strText.size());
}
