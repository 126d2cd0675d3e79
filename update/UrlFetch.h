#pragma once

#include "update/CopyProgress.h"

#include <QString>

#include <cstdint>

// The web update's two fetches. Both leave their outcome as the thread's last error
// (ThreadError.h): 0 on success, ERROR_FILE_NOT_FOUND for a 404, 0 for any other
// status outside 200-299, the raised error of CHttpGet otherwise.
//
// nWakeFd and nOtherWakeFd (-1 for none) end every wait for the network at once
// when one of them becomes readable; see CHttpGet.

// A page is read into memory whole; no update page comes near this size.
inline constexpr int64_t kMaxPageBytes = 1024 * 1024;

// The body of strUrl as text, each byte the character of the same code (the page is
// read as ISO-8859-1). A body longer than kMaxPageBytes fails with
// ERROR_FILE_TOO_LARGE.
bool GetUrlText(const QString &strUrl, QString &strText, int nWakeFd = -1, int nOtherWakeFd = -1);

// Writes the body of strUrl into strFileName, reporting progress to pfnProgress
// (which may be null) with pData. The error after CHttpGet::SaveTo is the error.
bool DownloadUrlToFile(const QString &strUrl, const QString &strFileName,
                       LPPROGRESS_ROUTINE pfnProgress, void *pData, int nWakeFd = -1);
