#include "update/HttpGet.h"

#include "pattern/Match.h"
#include "update/InternetException.h"

#include <QFile>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int InternetErrorFromCurl(CURLcode result)
{
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL: // also a redirect to anything but http or https
        return ERROR_NOT_SUPPORTED;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_SSL_CONNECT_ERROR:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// The code for a failed file write (errno value): a full disk or quota is
// ERROR_DISK_FULL, a size limit ERROR_FILE_TOO_LARGE, anything else ERROR_WRITE_FAULT.
int WriteErrorFromErrno(int nErrno)
{
    switch (nErrno) {
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    default:
        return ERROR_WRITE_FAULT;
    }
}

bool WriteAll(int fd, const char *pData, int64_t nCount)
{
    while (nCount > 0) {
        const ssize_t nDone = ::write(fd, pData, size_t(nCount));
        if (nDone < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pData += nDone;
        nCount -= nDone;
    }
    return true;
}

// The file SaveTo writes: closed, and removed again unless the download completed.
// Only a regular file that is still the one at the path is removed, so that a
// destination such as a device is never unlinked.
class CDownloadFile
{
public:
    CDownloadFile(int fd, QByteArray path) : m_fd(fd), m_path(std::move(path)) {}
    ~CDownloadFile() { Discard(); }
    CDownloadFile(const CDownloadFile &) = delete;
    CDownloadFile &operator=(const CDownloadFile &) = delete;

    int Fd() const { return m_fd; }

    void Discard()
    {
        if (m_fd < 0)
            return;
        if (IsOwnFile())
            ::unlink(m_path.constData());
        ::close(m_fd);
        m_fd = -1;
    }

    // Closes the completed file; false (errno set) when the close reports a failed
    // write, in which case the file is removed.
    bool Finish()
    {
        const bool bOwn = IsOwnFile();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) == 0)
            return true;
        const int nErrno = errno;
        if (bOwn)
            ::unlink(m_path.constData());
        errno = nErrno;
        return false;
    }

private:
    bool IsOwnFile() const
    {
        struct stat open = {}, named = {};
        return ::fstat(m_fd, &open) == 0 && S_ISREG(open.st_mode) &&
               ::stat(m_path.constData(), &named) == 0 && open.st_dev == named.st_dev &&
               open.st_ino == named.st_ino;
    }

    int m_fd;
    QByteArray m_path;
};

} // namespace

CHttpGet::~CHttpGet()
{
    Close();
}

void CHttpGet::Close()
{
    m_pFile.reset();
}

CFetchResult CHttpGet::Open(const QString &strUrl)
{
    Close();
    m_nContentLength = 0;
    const QUrl url(strUrl, QUrl::TolerantMode);
    if (url.scheme().isEmpty())
        throw CInternetException(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        throw CInternetException(ERROR_NOT_SUPPORTED);
    if (!url.isValid() || url.host().isEmpty())
        throw CInternetException(ERROR_INTERNET_INVALID_URL);

    m_pFile = std::make_unique<CCurlTransfer>();
    if (m_pFile->Start(url.toEncoded(), m_aWakeFds) == CCurlTransfer::EWait::Woken)
        throw CInternetException(ERROR_OPERATION_ABORTED);
    if (!m_pFile->HasHeaders()) {
        const CURLcode result = m_pFile->Result();
        throw CInternetException(result == CURLE_OK ? ERROR_HTTP_INVALID_SERVER_RESPONSE
                                                    : InternetErrorFromCurl(result));
    }
    ReadContentLength();

    const long nStatus = m_pFile->Status();
    if (nStatus >= 200 && nStatus <= 299)
        return CFetchResult::Ok();
    return CFetchResult::Failed(nStatus == 404 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
}

void CHttpGet::ReadContentLength()
{
    // The headers come from the server: the pattern takes only the digits, and a
    // value too large for the counter counts as no length.
    const QString headers = QString::fromLatin1(m_pFile->RawHeaders());
    CMatch<char16_t> match;
    match.Compile(u"Content-Length:[ \t]*\\c[0-9]+\\c", true);
    if (match.Find(headers, 0)) {
        bool bOk = false;
        const uint nLength = match.GetCapture(headers, 1, 2).toUInt(&bOk);
        m_nContentLength = bOk ? nLength : 0;
    }
}

void CHttpGet::RequireOpen() const
{
    if (!m_pFile)
        throw CInternetException(ERROR_INVALID_HANDLE);
}

int64_t CHttpGet::ReadBlock()
{
    const int64_t nCount = m_pFile->Read(m_aBuffer.data() + m_nRead, kBlock, m_aWakeFds);
    if (nCount == 0 && m_pFile->Result() != CURLE_OK)
        throw CInternetException(InternetErrorFromCurl(m_pFile->Result()));
    return nCount;
}

const QByteArray &CHttpGet::ReadAll(int64_t nMaxBytes)
{
    RequireOpen();
    if (m_nContentLength > nMaxBytes)
        throw CInternetException(ERROR_FILE_TOO_LARGE);
    m_nRead = 0;
    m_aBuffer.resize(kBlock + 1);
    for (;;) {
        const int64_t nCount = ReadBlock();
        if (nCount < 0)
            throw CInternetException(ERROR_OPERATION_ABORTED);
        if (nCount == 0)
            break;
        m_nRead += nCount;
        if (m_nRead > nMaxBytes)
            throw CInternetException(ERROR_FILE_TOO_LARGE);
        m_aBuffer.resize(qsizetype(m_nRead + kBlock + 1));
    }
    m_aBuffer.resize(qsizetype(m_nRead)); // QByteArray keeps the NUL after its data
    return m_aBuffer;
}

CFetchResult CHttpGet::SaveTo(const QString &strFileName)
{
    RequireOpen();
    const QByteArray path = QFile::encodeName(strFileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return CFetchResult::Failed(ERROR_ACCESS_DENIED);
    CDownloadFile file(fd, path);

    const int64_t nLength = m_nContentLength;
    if (m_fnProgress)
        m_fnProgress({SDownloadProgress::EStage::Start, nLength, 0, fd});

    m_aBuffer.resize(kBlock + 1);
    m_nRead = 0;
    for (;;) {
        // Reads go to the start of the buffer; m_nRead counts the whole body.
        int64_t nCount = m_pFile->Read(m_aBuffer.data(), kBlock, m_aWakeFds);
        if (nCount == 0 && m_pFile->Result() != CURLE_OK)
            throw CInternetException(InternetErrorFromCurl(m_pFile->Result()));
        const bool bWoken = nCount < 0;
        if (bWoken)
            nCount = 0;
        if (!WriteAll(fd, m_aBuffer.constData(), nCount)) {
            const int nError = WriteErrorFromErrno(errno);
            file.Discard();
            return CFetchResult::Failed(nError);
        }
        m_nRead += nCount;
        if (m_fnProgress && m_fnProgress({SDownloadProgress::EStage::Block, nLength, m_nRead,
                                          fd}) == EProgressAnswer::Cancel) {
            file.Discard();
            return CFetchResult::Failed(ERROR_OPERATION_ABORTED);
        }
        if (bWoken) {
            // The signal was reported and did not cancel: read on without the signals,
            // or every later wait would end at once.
            m_aWakeFds = {-1, -1};
            continue;
        }
        if (nCount == 0)
            break;
    }
    if (!file.Finish())
        return CFetchResult::Failed(WriteErrorFromErrno(errno));
    return CFetchResult::Ok();
}
