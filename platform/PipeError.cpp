/*
 * Words an error code in three steps: the two fixed texts first, then the C library's description,
 * then the bare number.
 */
#include "platform/PipeError.h"

#include <cstring>

QString PipeErrorText(int nError)
{
    switch (nError) {
    case ERROR_OPERATION_ABORTED:
        return QStringLiteral("The I/O operation has been aborted because of either a thread "
                              "exit or an application request.");
    case ERROR_TIMEOUT:
        return QStringLiteral("This operation returned because the timeout period expired.");
    default:
        break;
    }
    // Null for a number that is no known errno: 9999 becomes "Error=9999".
    if (const char *pszText = ::strerrordesc_np(nError))
        return QString::fromLocal8Bit(pszText);
    return QStringLiteral("Error=%1").arg(nError);
}
