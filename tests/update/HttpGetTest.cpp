/*
 * Fetches pages and files from a local test server and checks the outcome, the bytes and the
 * progress reports. The start of a path picks the server's behaviour (status/500, nolength/,
 * redirect/3/, truncated/) and the rest names the file. GetUrlText and DownloadUrlToFile hand
 * every tested failure back as a CFetchResult with a code, while the reading methods of CHttpGet
 * raise CInternetException. Tables cover answers and addresses; the single tests after them cover
 * block reports, cancelling, two threads at once and what the trace may show.
 */
#include "HttpFixture.h"
#include "support/TraceCapture.h"

#include "update/HttpGet.h"
#include "update/InternetException.h"
#include "update/UpdateLogging.h"
#include "update/UrlFetch.h"

#include <QFile>

#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct SFetchPageCase
{
    const char *pszName;
    const char *pszPath; // on the test server
    bool bOk;
    // Can be 0 for a failure as well: status 500 and 403 fail without a code, while a missing page
    // gives 2. That is why bOk is checked separately.
    int nError;
    // False leaves the text unchecked, as for AtTheCap, which succeeds with another file's
    // content.
    bool bIsPage; // the text is http/page.htm
};

// Test names and failure messages show the row by its name.
void PrintTo(const SFetchPageCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class GetUrlTextTest : public HttpFixture, public ::testing::WithParamInterface<SFetchPageCase>
{
};

TEST_P(GetUrlTextTest, ReturnsBodyOrError)
{
    QString strText;
    const CFetchResult result = GetUrlText(Url(GetParam().pszPath), strText);
    EXPECT_EQ(static_cast<bool>(result), GetParam().bOk);
    EXPECT_EQ(result.Error(), GetParam().nError);
    if (GetParam().bIsPage) {
        EXPECT_EQ(strText.toLatin1(), m_page);
    }
}

// The rows stand on both sides of each limit: redirect/3 is followed and redirect/9 refused with
// 12156; a body of exactly kMaxPageBytes passes and one byte more gives 223. The last row has no
// announced length, so there the excess can show only while the body is read.
INSTANTIATE_TEST_SUITE_P(
    Server, GetUrlTextTest,
    ::testing::Values(
        SFetchPageCase{"Page", "http/page.htm", true, 0, true},
        SFetchPageCase{"NotFound", "http/missing.htm", false, 2, false},
        SFetchPageCase{"ServerError", "status/500", false, 0, false},
        SFetchPageCase{"Forbidden", "status/403", false, 0, false},
        SFetchPageCase{"NoContentLength", "nolength/http/page.htm", true, 0, true},
        SFetchPageCase{"Redirected", "redirect/3/http/page.htm", true, 0, true},
        SFetchPageCase{"RedirectedToMissing", "redirect/2/http/none.htm", false, 2, false},
        SFetchPageCase{"TooManyRedirects", "redirect/9/http/page.htm", false, 12156, false},
        SFetchPageCase{"RedirectToFtp", "to-ftp", false, 50, false},
        SFetchPageCase{"CutShort", "truncated/http/big.bin", false, 12030, false},
        // A page is held in memory whole: up to its cap, announced or not.
        SFetchPageCase{"AtTheCap", "http/cap.bin", true, 0, false},
        SFetchPageCase{"OverTheCap", "http/overcap.bin", false, 223, false},
        SFetchPageCase{"OverTheCapUnannounced", "nolength/http/overcap.bin", false, 223, false}),
    [](const auto &info) { return std::string(info.param.pszName); });

struct SFetchAddressCase
{
    const char *pszName;
    const char *pszUrl;
    int nError;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SFetchAddressCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class BadAddressTest : public ::testing::TestWithParam<SFetchAddressCase>
{
};

TEST_P(BadAddressTest, FailsBeforeConnecting)
{
    // Set beforehand to show that a failed fetch does not touch the caller's text.
    QString strText = QStringLiteral("kept");
    const CFetchResult result = GetUrlText(QString::fromLatin1(GetParam().pszUrl), strText);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), GetParam().nError);
    EXPECT_EQ(strText, QStringLiteral("kept"));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BadAddressTest,
    ::testing::Values(SFetchAddressCase{"Ftp", "ftp://127.0.0.1/fetchling", 50},
                      SFetchAddressCase{"File", "file:///etc/passwd", 50},
                      SFetchAddressCase{"NoScheme", "127.0.0.1/update.htm", 12006},
                      SFetchAddressCase{"Empty", "", 12006},
                      SFetchAddressCase{"NoHost", "http:///update.htm", 12005}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST(GetUrlTextRefused, ClosedPortCannotConnect)
{
    // A port that was just free: nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    // The port is still 0 from the initialiser, which asks the kernel to pick a free one.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Writes the picked port back into address, in network byte order, hence the ntohs below.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &nLength), 0);
    ::close(fd);
    QString strText;
    const CFetchResult result =
        GetUrlText(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(address.sin_port)), strText);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 12029);
}

using HttpGetTest = HttpFixture;

TEST_F(HttpGetTest, PageBytesAboveAsciiKeepTheirCodes)
{
    QString strText;
    ASSERT_TRUE(GetUrlText(Url("http/latin1.htm"), strText));
    // Each byte becomes the character of the same number: E9 is é, A0 the no-break space and FF is
    // ÿ. Read as UTF-8, these bytes would be invalid.
    EXPECT_EQ(strText, QString::fromUtf8("caf\u00e9 \u00a0\u00ff"));
}

TEST_F(HttpGetTest, LargeBodyArrivesWhole)
{
    QString strText;
    ASSERT_TRUE(GetUrlText(Url("http/big.bin"), strText));
    // Holds only if every byte maps to one character and back, and if a zero byte does not end the
    // text.
    EXPECT_EQ(strText.toLatin1(), m_big);
}

TEST_F(HttpGetTest, ContentLengthComesFromTheHeaders)
{
    CHttpGet get;
    ASSERT_TRUE(get.Open(Url("http/big.bin")));
    EXPECT_EQ(get.ContentLength(), uint32_t(kBigSize));
    const QByteArray &body = get.ReadAll(kMaxPageBytes);
    EXPECT_EQ(body, m_big);
    // Reads one past the last byte on purpose: QByteArray keeps a terminating zero there, and
    // ReadAll must leave it in place.
    EXPECT_EQ(body.constData()[body.size()], '\0');

    // The same object opens the next address; a response without the header has none.
    ASSERT_TRUE(get.Open(Url("nolength/http/big.bin")));
    EXPECT_EQ(get.ContentLength(), 0u);
    EXPECT_EQ(get.ReadAll(kMaxPageBytes), m_big);
}

TEST_F(HttpGetTest, ReadingWithoutResponseRaisesInvalidHandle)
{
    CHttpGet get;
    // Neither reader may work before an Open has succeeded; both must raise code 6.
    for (const auto &fnRead : {std::function<void()>([&] { get.ReadAll(kMaxPageBytes); }),
                               std::function<void()>([&] { get.SaveTo(Target("x")); })}) {
        try {
            fnRead();
            // Records the failure without leaving the test, so the second reader is still tried.
            ADD_FAILURE() << "no exception";
        } catch (const CInternetException &e) {
            EXPECT_EQ(e.GetError(), 6);
        }
    }
    // SaveTo has to notice the missing response before it creates its target.
    EXPECT_FALSE(QFile::exists(Target("x")));
}

TEST_F(HttpGetTest, DownloadReportsEveryBlock)
{
    SProgressLog log;
    const QString strFile = Target("fetchling");
    const CFetchResult result = DownloadUrlToFile(Url("http/big.bin"), strFile, log.Function());
    ASSERT_TRUE(result);
    EXPECT_EQ(result.Error(), 0);
    EXPECT_EQ(ReadFile(strFile), m_big);

    // A lower bound: 300000 / 4096 is 73 in whole numbers, and 2 more make 75. Blocks of at most
    // 4096 bytes need 74 reads for the data; with the start report and the final empty read that
    // makes at least 76 calls. It also keeps the indexing at the end within the log.
    ASSERT_GE(log.aCalls.size(), size_t(kBigSize / 4096 + 2));
    const SDownloadProgress &first = log.aCalls.front();
    EXPECT_EQ(first.eStage, SDownloadProgress::EStage::Start);
    EXPECT_EQ(first.nTotal, kBigSize);
    EXPECT_EQ(first.nReceived, 0);
    // The descriptor is open by the first report, and the blocks below must carry the same one.
    EXPECT_GE(first.nFileFd, 0);
    int64_t nBefore = 0;
    for (size_t i = 1; i < log.aCalls.size(); ++i) {
        const SDownloadProgress &call = log.aCalls[i];
        EXPECT_EQ(call.eStage, SDownloadProgress::EStage::Block);
        EXPECT_EQ(call.nTotal, kBigSize);
        EXPECT_EQ(call.nFileFd, first.nFileFd);
        // Equality is allowed because the final read adds nothing. A block may also be shorter
        // than 4096 bytes, as a socket returns what has arrived.
        EXPECT_GE(call.nReceived, nBefore);
        EXPECT_LE(call.nReceived - nBefore, 4096);
        nBefore = call.nReceived;
    }
    // The last read returned nothing and was still reported.
    const size_t nLast = log.aCalls.size() - 1;
    EXPECT_EQ(log.aCalls[nLast].nReceived, kBigSize);
    EXPECT_EQ(log.aCalls[nLast - 1].nReceived, kBigSize);
}

TEST_F(HttpGetTest, DownloadWithoutLengthReportsZeroTotal)
{
    SProgressLog log;
    ASSERT_TRUE(DownloadUrlToFile(Url("nolength/http/page.htm"), Target("f"), log.Function()));
    ASSERT_FALSE(log.aCalls.empty());
    // Zero stands for an unknown length; the received count and the file still have to cover the
    // whole page.
    EXPECT_EQ(log.aCalls.front().nTotal, 0);
    EXPECT_EQ(log.aCalls.back().nReceived, m_page.size());
    EXPECT_EQ(ReadFile(Target("f")), m_page);
}

// A cancel at the start is not acted on there (nothing is read yet); the first
// block asks again, and that answer ends the download.
TEST_F(HttpGetTest, CancelAtTheStartEndsTheDownloadAtTheFirstBlock)
{
    const QString strFile = Target("fetchling");
    SProgressLog log;
    log.fnAnswer = [](const SProgressLog &) { return EProgressAnswer::Cancel; };
    const CFetchResult result = DownloadUrlToFile(Url("http/big.bin"), strFile, log.Function());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 995);
    ASSERT_EQ(log.aCalls.size(), 2u); // the start, then one block
    EXPECT_EQ(log.aCalls[1].eStage, SDownloadProgress::EStage::Block);
    EXPECT_FALSE(QFile::exists(strFile));
}

TEST_F(HttpGetTest, CancelDeletesTheFileAndReportsAborted)
{
    const QString strFile = Target("fetchling");
    // Unlike in NotFoundLeavesTheOldFile, the response is good here, so the download takes over
    // the old file, and the cancel then removes it.
    ASSERT_TRUE(WriteFile(strFile, "the old updater"));
    SProgressLog log;
    log.fnAnswer = [](const SProgressLog &l) {
        // The third report is the start plus two blocks, so the cancel comes after the download is
        // under way. The log must stop at 3: nothing is reported after a cancel.
        return l.aCalls.size() == 3 ? EProgressAnswer::Cancel : EProgressAnswer::Continue;
    };
    const CFetchResult result =
        DownloadUrlToFile(Url("slow/http/big.bin"), strFile, log.Function());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 995);
    EXPECT_EQ(log.aCalls.size(), 3u);
    EXPECT_FALSE(QFile::exists(strFile));
}

// Two web updates may run at once (a window and a test, two windows): each fetch
// hands back its own outcome, whatever the other thread's fetches end in.
TEST_F(HttpGetTest, FetchesOnTwoThreadsKeepTheirOwnOutcomes)
{
    constexpr int kRounds = 20;
    // Each vector is filled by one thread alone and read after the join, so neither needs a lock.
    std::vector<CFetchResult> aMissing, aFound;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            QString strText;
            aMissing.push_back(GetUrlText(Url("http/missing.htm"), strText));
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        QString strText;
        aFound.push_back(GetUrlText(Url("http/page.htm"), strText));
    }
    other.join();
    // The two threads expect opposite outcomes, so a result kept in shared state would show up as
    // a 0 here or a 2 in the loop below.
    for (const CFetchResult &result : aMissing) {
        EXPECT_FALSE(result);
        EXPECT_EQ(result.Error(), 2);
    }
    for (const CFetchResult &result : aFound) {
        EXPECT_TRUE(result);
        EXPECT_EQ(result.Error(), 0);
    }
}

struct STraceUrlCase
{
    const char *pszName;
    const char *pszUrl;
    const char *pszTraced;
};

// Test names and failure messages show the row by its name.
void PrintTo(const STraceUrlCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class TraceableUrlTest : public ::testing::TestWithParam<STraceUrlCase>
{
};

TEST_P(TraceableUrlTest, KeepsNoCredentials)
{
    EXPECT_EQ(TraceableUrl(QString::fromLatin1(GetParam().pszUrl)).toStdString(),
              GetParam().pszTraced);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, TraceableUrlTest,
    ::testing::Values(STraceUrlCase{"Plain", "https://h.example/upd/update.htm",
                                    "https://h.example/upd/update.htm"},
                      STraceUrlCase{"UserAndPassword", "https://u:pw@h.example:8443/u.htm",
                                    "https://h.example:8443/u.htm"},
                      STraceUrlCase{"UserOnly", "http://u@h.example/", "http://h.example/"},
                      STraceUrlCase{"QueryAndFragment", "http://h.example/u.htm?key=k#f",
                                    "http://h.example/u.htm"},
                      STraceUrlCase{"NoScheme", "127.0.0.1/update.htm", "<no usable address>"},
                      STraceUrlCase{"CredentialsWithoutScheme", "u:pw@h.example/x",
                                    "<no usable address>"},
                      STraceUrlCase{"Empty", "", "<no usable address>"}),
    [](const auto &info) { return std::string(info.param.pszName); });

// The fetches are traced under velmora.update once it is turned on, and an
// address's user, password and fragment never reach the trace (nor its query,
// which TraceableUrl drops the same way).
TEST_F(HttpGetTest, TracesShowTheFetchButNotTheAddressSecrets)
{
    // The test server takes a query for part of the file name; a fragment is never
    // sent, yet it is part of the address the trace is given.
    QString strUrl = Url("http/page.htm") + "#token=t0ken-9";
    // Puts a user and password in front of the host. The page must still arrive, so the fetch gets
    // the full address and only the trace is trimmed.
    strUrl.replace("://", "://pilot:s3cret-7@");
    // The round with the default rules must trace nothing, which shows that the lines of the
    // second round come from the rule.
    for (const bool bOn : {false, true}) {
        // Made anew in each round: the list starts empty, and the destructor restores the handler
        // and the rules before the next capture is installed.
        CTraceCapture capture(bOn ? QStringLiteral("velmora.*.debug=true") : QString());
        QString strText;
        ASSERT_TRUE(GetUrlText(strUrl, strText));
        EXPECT_EQ(strText.toLatin1(), m_page);
        const QString strTrace = capture.Text();
        // Adds the captured trace to the message of any check that fails below.
        SCOPED_TRACE(strTrace.toStdString());
        if (bOn) {
            EXPECT_TRUE(strTrace.contains("velmora.update: page"));
            EXPECT_TRUE(strTrace.contains("/http/page.htm\" ok 0"));
        } else {
            EXPECT_TRUE(strTrace.isEmpty());
        }
        for (const char *pszSecret : {"pilot", "s3cret-7", "t0ken-9"}) {
            EXPECT_FALSE(strTrace.contains(pszSecret)) << pszSecret;
        }
    }
}

// The destination is opened only after the server's answer is known to be good. A missing page
// therefore ends with code 2, no progress report and the old file as it was.
TEST_F(HttpGetTest, NotFoundLeavesTheOldFile)
{
    const QString strFile = Target("fetchling");
    ASSERT_TRUE(WriteFile(strFile, "the old updater"));
    SProgressLog log;
    const CFetchResult result = DownloadUrlToFile(Url("http/none"), strFile, log.Function());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 2);
    EXPECT_TRUE(log.aCalls.empty());
    EXPECT_EQ(ReadFile(strFile), "the old updater");
}

} // namespace
