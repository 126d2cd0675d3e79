#pragma once

#include <QByteArray>

#include <curl/curl.h>

#include <cstdint>
#include <span>

// One HTTP(S) GET on libcurl's easy interface, read by the caller block by block:
// Start() returns once the final response's headers are in, Read() hands the body
// out as it arrives. The transfer runs on the calling thread only while Start() or
// Read() waits (a private multi handle drives the one easy handle), so no thread of
// its own is needed and the body is held back from the network while the caller is
// busy. Every wait also watches the wake descriptors: when one becomes readable the
// wait ends at once, which lets an Abort or a shut-down end a stalled transfer.
//
// Redirects are followed up to kMaxRedirects times, over http and https only;
// certificates are verified. The proxy comes from the usual environment variables.
class CCurlTransfer
{
public:
    static constexpr long kMaxRedirects = 5;
    // Wake descriptors watched at most; -1 entries are skipped.
    static constexpr size_t kMaxWakeFds = 4;

    enum class EWait
    {
        Ready, // the awaited state, or the end of the transfer
        Woken, // a wake descriptor became readable first
    };

    CCurlTransfer() = default;
    ~CCurlTransfer();
    CCurlTransfer(const CCurlTransfer &) = delete;
    CCurlTransfer &operator=(const CCurlTransfer &) = delete;

    // Sends the request to the encoded address and waits for the headers of the final
    // response (or the end).
    EWait Start(const QByteArray &url, std::span<const int> aWakeFds);

    // Whether the final response's headers are in.
    bool HasHeaders() const { return m_bHeadersDone; }
    // The status of the final response, 0 when there is none.
    long Status() const;
    // The final response's header block as received, with its CR LF line ends.
    const QByteArray &RawHeaders() const { return m_rawHeaders; }

    // Copies up to nMax body bytes into pBuffer, waiting for some to arrive. Returns
    // the count; 0 at the end of the body or when the transfer failed (Result() tells
    // which); -1 when woken first.
    int64_t Read(char *pBuffer, int64_t nMax, std::span<const int> aWakeFds);

    // The transfer's outcome once it has ended; CURLE_OK before.
    CURLcode Result() const { return m_result; }

private:
    static size_t OnHeader(char *pData, size_t nSize, size_t nCount, void *pThis);
    static size_t OnBody(char *pData, size_t nSize, size_t nCount, void *pThis);
    void Setup(const QByteArray &url);
    void Perform();
    bool PollWoken(std::span<const int> aWakeFds);
    void End(CURLcode result);
    int64_t Pending() const { return m_pending.size() - m_nPendingPos; }

    CURL *m_pEasy = nullptr;
    CURLM *m_pMulti = nullptr;
    bool m_bAdded = false;
    bool m_bEnded = false;
    bool m_bHeadersDone = false;
    bool m_bPaused = false;
    bool m_bLocation = false; // the response being received names a redirect target
    CURLcode m_result = CURLE_OK;
    QByteArray m_rawHeaders;
    QByteArray m_pending; // body bytes received and not yet read, from m_nPendingPos
    int64_t m_nPendingPos = 0;
};
