#include "update/UpdateLogging.h"

#include <QUrl>

Q_LOGGING_CATEGORY(lcUpdate, "velmora.update", QtWarningMsg)

QString TraceableUrl(const QString &strUrl)
{
    // Without a host the text may not split where it seems to ("u:pw@h/x" reads as
    // the scheme "u" and the path "pw@h/x"): none of it is shown then.
    const QUrl url(strUrl, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("<no usable address>");
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}
