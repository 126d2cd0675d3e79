/*
 * Runs the update's two fetches, a page into a string and a body into a file, each over its own
 * CHttpGet. Failures arrive as a returned result or as a CInternetException, and both leave here
 * as a CFetchResult. Traced then logs that outcome and passes it on unchanged.
 */
#include "update/UrlFetch.h"

#include "update/HttpGet.h"
#include "update/InternetException.h"
#include "update/UpdateLogging.h"

namespace {

CFetchResult Traced(const char *pszWhat, const QString &strUrl, const CFetchResult &result)
{
    // Success is tested on the result, not the code: a 500 reply is traced as "failed" with error
    // 0.
    qCDebug(lcUpdate) << pszWhat << TraceableUrl(strUrl) << (result ? "ok" : "failed")
                      << result.Error();
    return result;
}

CFetchResult FetchText(const QString &strUrl, QString &strText, int nWakeFd, int nOtherWakeFd)
{
    CHttpGet get;
    get.SetWakeFds(nWakeFd, nOtherWakeFd);
    try {
        const CFetchResult opened = get.Open(strUrl);
        if (!opened)
            return opened;
        // Assigned only once ReadAll has returned, so an exception from it leaves the caller's
        // text untouched.
        strText = QString::fromLatin1(get.ReadAll(kMaxPageBytes));
        get.Close();
        return CFetchResult::Ok();
    } catch (const CInternetException &e) {
        return CFetchResult::Failed(e.GetError());
    }
}

CFetchResult Download(const QString &strUrl, const QString &strFileName,
                      const FnDownloadProgress &fnProgress, int nWakeFd)
{
    CHttpGet get;
    get.SetProgress(fnProgress);
    get.SetWakeFds(nWakeFd);
    try {
        const CFetchResult opened = get.Open(strUrl);
        if (!opened)
            return opened;
        // Held until after Close, so a failed save also closes the connection before its result is
        // returned.
        const CFetchResult saved = get.SaveTo(strFileName);
        get.Close();
        return saved;
    } catch (const CInternetException &e) {
        return CFetchResult::Failed(e.GetError());
    }
}

} // namespace

CFetchResult GetUrlText(const QString &strUrl, QString &strText, int nWakeFd, int nOtherWakeFd)
{
    return Traced("page", strUrl, FetchText(strUrl, strText, nWakeFd, nOtherWakeFd));
}

CFetchResult DownloadUrlToFile(const QString &strUrl, const QString &strFileName,
                               const FnDownloadProgress &fnProgress, int nWakeFd)
{
    return Traced("download", strUrl, Download(strUrl, strFileName, fnProgress, nWakeFd));
}
