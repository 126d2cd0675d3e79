#include "update/UrlFetch.h"

#include "update/HttpGet.h"
#include "update/InternetException.h"
#include "update/ThreadError.h"

bool GetUrlText(const QString &strUrl, QString &strText, int nWakeFd, int nOtherWakeFd)
{
    SetThreadLastError(ERROR_SUCCESS);
    CHttpGet get;
    get.SetWakeFds(nWakeFd, nOtherWakeFd);
    try {
        if (!get.Open(strUrl))
            return false;
        strText = QString::fromLatin1(get.ReadAll(kMaxPageBytes));
        get.Close();
        return true;
    } catch (const CInternetException &e) {
        SetThreadLastError(e.GetError());
        return false;
    }
}

bool DownloadUrlToFile(const QString &strUrl, const QString &strFileName,
                       LPPROGRESS_ROUTINE pfnProgress, void *pData, int nWakeFd)
{
    SetThreadLastError(ERROR_SUCCESS);
    CHttpGet get;
    get.SetProgress(pfnProgress, pData);
    get.SetWakeFds(nWakeFd);
    bool bResult = false;
    try {
        if (get.Open(strUrl)) {
            bResult = get.SaveTo(strFileName);
            get.Close();
        }
    } catch (const CInternetException &e) {
        SetThreadLastError(e.GetError());
    }
    return bResult;
}
