#pragma once

#include "update/CurlTransfer.h"
#include "update/DownloadProgress.h"
#include "update/FetchResult.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

// One HTTP(S) download: Open() sends the request and looks at the answer, then
// ReadAll() takes the body into memory or SaveTo() writes it into a file with
// progress reports. Failures of the connection and of the object's own checks are
// raised as CInternetException; a status outside 200-299, a file that cannot be
// created, a write that fails or an Abort are returned as a failed CFetchResult.
//
// Every wait for the network also watches the wake descriptors (SetWakeFds): when
// one becomes readable Open() and ReadAll() raise ERROR_OPERATION_ABORTED, and
// SaveTo() reports the block read so far at once, so that a progress routine that
// tests the same signal cancels without waiting for the server.
class CHttpGet
{
public:
    CHttpGet() = default;
    ~CHttpGet();
    CHttpGet(const CHttpGet &) = delete;
    CHttpGet &operator=(const CHttpGet &) = delete;

    // Ok for a status from 200 to 299; a 404 fails with ERROR_FILE_NOT_FOUND, any
    // other status with ERROR_SUCCESS. An address that is not http or https raises
    // ERROR_NOT_SUPPORTED (one without a scheme ERROR_INTERNET_UNRECOGNIZED_SCHEME).
    CFetchResult Open(const QString &strUrl);
    // The whole body, read in blocks of kBlock bytes; its data is NUL-terminated. A
    // body longer than nMaxBytes (announced or received) raises ERROR_FILE_TOO_LARGE
    // without reading on.
    const QByteArray &ReadAll(int64_t nMaxBytes);
    // Writes the body into strFileName, replacing its contents. Fails with
    // ERROR_ACCESS_DENIED when the file cannot be created (nothing is read then),
    // ERROR_OPERATION_ABORTED when the progress function cancels, or the write error
    // (ERROR_DISK_FULL, ERROR_FILE_TOO_LARGE or ERROR_WRITE_FAULT) when the disk
    // refuses the data; in all three cases a file this call created or truncated is
    // removed again, as on a raised failure.
    CFetchResult SaveTo(const QString &strFileName);
    // Closes the open response, if any.
    void Close();

    // May be empty: no reports then.
    void SetProgress(FnDownloadProgress fnProgress) { m_fnProgress = std::move(fnProgress); }
    // -1 for none.
    void SetWakeFds(int nFirst, int nSecond = -1) { m_aWakeFds = {nFirst, nSecond}; }

    // The Content-Length of the open response, 0 when it has none (or one that does
    // not fit).
    uint32_t ContentLength() const { return m_nContentLength; }

    static constexpr int64_t kBlock = 4096;

private:
    void RequireOpen() const;
    // The next block into m_aBuffer at m_nRead; -1 when woken. Raises on failure.
    int64_t ReadBlock();
    void ReadContentLength();

    std::unique_ptr<CCurlTransfer> m_pFile; // the open response
    QByteArray m_aBuffer;
    uint32_t m_nContentLength = 0;
    int64_t m_nRead = 0;
    FnDownloadProgress m_fnProgress;
    std::array<int, 2> m_aWakeFds{-1, -1};
};
