#pragma once

#include "update/DownloadProgress.h"
#include "update/FetchResult.h"

#include <QString>

#include <cstdint>

// The web update's two fetches. Each returns its outcome: ok, ERROR_FILE_NOT_FOUND
// for a 404, ERROR_SUCCESS for any other status outside 200-299, the raised error
// of CHttpGet otherwise.
//
// nWakeFd and nOtherWakeFd (-1 for none) end every wait for the network at once
// when one of them becomes readable; see CHttpGet.

// A page is read into memory whole; no update page comes near this size.
inline constexpr int64_t kMaxPageBytes = 1024 * 1024;

// The body of strUrl as text, each byte the character of the same code (the page is
// read as ISO-8859-1). A body longer than kMaxPageBytes fails with
// ERROR_FILE_TOO_LARGE. strText is left as it was unless the fetch succeeds.
CFetchResult GetUrlText(const QString &strUrl, QString &strText, int nWakeFd = -1,
                        int nOtherWakeFd = -1);

// Writes the body of strUrl into strFileName, reporting progress to fnProgress
// (which may be empty). A failure of CHttpGet::SaveTo is the outcome.
CFetchResult DownloadUrlToFile(const QString &strUrl, const QString &strFileName,
                               const FnDownloadProgress &fnProgress, int nWakeFd = -1);
