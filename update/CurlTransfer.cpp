/*
 * Runs one HTTP or HTTPS GET through libcurl on the caller's own thread. Start and Read alternate
 * Perform, which lets libcurl work and call OnHeader and OnBody, with PollWoken, which sleeps
 * until the network, a timer or a wake descriptor needs attention. The callbacks leave flags and
 * body bytes in the object for those loops to test; no lock is needed, as they run inside libcurl
 * calls made by the same thread. Start must come before Read, because it creates the handles.
 */
#include "update/CurlTransfer.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Body bytes held back from the reader at most; beyond that the transfer pauses
// until the reader has taken them.
constexpr int64_t kMaxPending = 64 * 1024;
// A wait gives libcurl its timers back at least this often.
constexpr int kPollMs = 1000;

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CCurlTransfer::~CCurlTransfer()
{
    // The easy handle leaves the multi handle before either is freed, the order libcurl requires.
    // The checks cover an object that was never started or whose Start failed halfway.
    if (m_pMulti && m_pEasy && m_bAdded)
        curl_multi_remove_handle(m_pMulti, m_pEasy);
    if (m_pEasy)
        curl_easy_cleanup(m_pEasy);
    if (m_pMulti)
        curl_multi_cleanup(m_pMulti);
}

void CCurlTransfer::Setup(const QByteArray &url)
{
    // libcurl copies string options, so url need not outlive this call.
    curl_easy_setopt(m_pEasy, CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(m_pEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_pEasy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_pEasy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_pEasy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_pEasy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A server that stops sending ends the transfer instead of keeping it forever.
    curl_easy_setopt(m_pEasy, CURLOPT_CONNECTTIMEOUT, 30L);
    // Only a rate below 1 byte per second held for 60 seconds ends the transfer, with
    // CURLE_OPERATION_TIMEDOUT. The total time has no limit, so a long, slow download can finish.
    curl_easy_setopt(m_pEasy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_pEasy, CURLOPT_LOW_SPEED_TIME, 60L);
    // Sites with a certificate authority of their own are reached the way other
    // programs reach them: through the certificate file the environment names.
    if (const char *pszCaFile = std::getenv("SSL_CERT_FILE"); pszCaFile && *pszCaFile)
        curl_easy_setopt(m_pEasy, CURLOPT_CAINFO, pszCaFile);
    curl_easy_setopt(m_pEasy, CURLOPT_HEADERFUNCTION, &CCurlTransfer::OnHeader);
    curl_easy_setopt(m_pEasy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_pEasy, CURLOPT_WRITEFUNCTION, &CCurlTransfer::OnBody);
    curl_easy_setopt(m_pEasy, CURLOPT_WRITEDATA, this);
}

CCurlTransfer::EWait CCurlTransfer::Start(const QByteArray &url, std::span<const int> aWakeFds)
{
    GlobalInit();
    m_pEasy = curl_easy_init();
    m_pMulti = curl_multi_init();
    if (!m_pEasy || !m_pMulti) {
        End(CURLE_OUT_OF_MEMORY);
        return EWait::Ready;
    }
    Setup(url);
    if (curl_multi_add_handle(m_pMulti, m_pEasy) != CURLM_OK) {
        End(CURLE_OUT_OF_MEMORY);
        return EWait::Ready;
    }
    m_bAdded = true;
    for (;;) {
        Perform();
        // A transfer that failed before its headers also ends the wait as Ready, so the caller has
        // to ask HasHeaders() before using the response.
        if (m_bHeadersDone || m_bEnded)
            return EWait::Ready;
        if (PollWoken(aWakeFds))
            return EWait::Woken;
    }
}

long CCurlTransfer::Status() const
{
    long nStatus = 0;
    if (m_pEasy)
        curl_easy_getinfo(m_pEasy, CURLINFO_RESPONSE_CODE, &nStatus);
    return nStatus;
}

int64_t CCurlTransfer::Read(char *pBuffer, int64_t nMax, std::span<const int> aWakeFds)
{
    for (;;) {
        // Buffered bytes go out before m_bEnded is looked at, so what arrived ahead of the end or
        // a failure is still delivered. With 10000 bytes pending and nMax 4096, three calls return
        // 4096, 4096 and 1808, and the last one empties the buffer.
        if (Pending() > 0) {
            const int64_t nCount = std::min(nMax, Pending());
            std::memcpy(pBuffer, m_pending.constData() + m_nPendingPos, size_t(nCount));
            m_nPendingPos += nCount;
            if (Pending() == 0) {
                m_pending.clear();
                m_nPendingPos = 0;
            }
            return nCount;
        }
        if (m_bEnded)
            return 0;
        if (m_bPaused) {
            // Unpausing may hand over the held-back data at once, through OnBody.
            m_bPaused = false;
            // The flag is cleared before this call because OnBody may run inside it and pause
            // again.
            curl_easy_pause(m_pEasy, CURLPAUSE_CONT);
            continue;
        }
        Perform();
        if (Pending() > 0 || m_bEnded)
            continue;
        // Being woken leaves the transfer intact, so a later Read can carry on from here.
        if (PollWoken(aWakeFds))
            return -1;
    }
}

void CCurlTransfer::Perform()
{
    int nRunning = 0;
    if (curl_multi_perform(m_pMulti, &nRunning) != CURLM_OK) {
        End(CURLE_OUT_OF_MEMORY);
        return;
    }
    int nQueued = 0;
    while (CURLMsg *pMsg = curl_multi_info_read(m_pMulti, &nQueued)) {
        if (pMsg->msg == CURLMSG_DONE && pMsg->easy_handle == m_pEasy)
            End(pMsg->data.result);
    }
}

bool CCurlTransfer::PollWoken(std::span<const int> aWakeFds)
{
    curl_waitfd aWake[kMaxWakeFds] = {};
    unsigned nExtra = 0;
    for (const int fd : aWakeFds) {
        // Skipping negative entries keeps aWake packed: {-1, 7} gives one entry, for descriptor 7.
        if (fd < 0 || nExtra == kMaxWakeFds)
            continue;
        aWake[nExtra].fd = fd;
        aWake[nExtra].events = CURL_WAIT_POLLIN;
        ++nExtra;
    }
    // Unlike curl_multi_wait, this sleeps even when libcurl has no descriptor to watch, so the
    // callers' loops do not spin.
    if (curl_multi_poll(m_pMulti, nExtra ? aWake : nullptr, nExtra, kPollMs, nullptr) != CURLM_OK) {
        End(CURLE_OUT_OF_MEMORY);
        return false;
    }
    for (unsigned i = 0; i < nExtra; ++i) {
        // The descriptor is tested but not read, so it stays readable and ends the next wait too.
        if (aWake[i].revents & CURL_WAIT_POLLIN)
            return true;
    }
    return false;
}

void CCurlTransfer::End(CURLcode result)
{
    // The first outcome stands; a later one cannot overwrite it.
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_result = result;
}

size_t CCurlTransfer::OnHeader(char *pData, size_t nSize, size_t nCount, void *pThis)
{
    auto *pSelf = static_cast<CCurlTransfer *>(pThis);
    const QByteArrayView line(pData, qsizetype(nSize * nCount));
    // Each response of a redirect chain starts with its status line; only the last
    // response's headers are kept.
    if (line.startsWith("HTTP/")) {
        pSelf->m_rawHeaders.clear();
        pSelf->m_bLocation = false;
    }
    pSelf->m_rawHeaders.append(line);
    if (line.size() >= 9 && line.first(9).compare("location:", Qt::CaseInsensitive) == 0)
        pSelf->m_bLocation = true;
    // A blank line closes a header block. A 302 with a Location is passed over, while a 304, or a
    // 302 without one, counts as final.
    if (line == "\r\n" || line == "\n") {
        long nStatus = 0;
        curl_easy_getinfo(pSelf->m_pEasy, CURLINFO_RESPONSE_CODE, &nStatus);
        // An informational answer, or a redirect that libcurl follows, is not final.
        const bool bInterim =
            nStatus < 200 || (nStatus < 400 && nStatus >= 300 && pSelf->m_bLocation);
        if (!bInterim)
            pSelf->m_bHeadersDone = true;
    }
    // Any other count would make libcurl fail the transfer.
    return nSize * nCount;
}

size_t CCurlTransfer::OnBody(char *pData, size_t nSize, size_t nCount, void *pThis)
{
    auto *pSelf = static_cast<CCurlTransfer *>(pThis);
    const int64_t nBytes = int64_t(nSize * nCount);
    pSelf->m_bHeadersDone = true;
    // With 60000 bytes pending, a chunk of 16384 would make 76384, above 65536, so libcurl keeps
    // it and delivers it again after the unpause. An empty buffer takes a chunk of any size, so
    // the reader always gets on.
    if (pSelf->Pending() > 0 && pSelf->Pending() + nBytes > kMaxPending) {
        pSelf->m_bPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Bytes already read are dropped before appending, or the buffer would grow with the whole
    // body.
    if (pSelf->m_nPendingPos > 0) {
        pSelf->m_pending.remove(0, qsizetype(pSelf->m_nPendingPos));
        pSelf->m_nPendingPos = 0;
    }
    pSelf->m_pending.append(pData, qsizetype(nBytes));
    return size_t(nBytes);
}
