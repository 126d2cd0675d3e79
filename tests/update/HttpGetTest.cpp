#include "HttpFixture.h"

#include "update/HttpGet.h"
#include "update/InternetException.h"
#include "update/ThreadError.h"
#include "update/UrlFetch.h"

#include <QFile>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct SPageCase
{
    const char *pszName;
    const char *pszPath; // on the test server
    bool bOk;
    int nError;
    bool bIsPage; // the text is http/page.htm
};

// Test names and failure messages show the row by its name.
void PrintTo(const SPageCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class GetUrlTextTest : public HttpFixture, public ::testing::WithParamInterface<SPageCase>
{
};

TEST_P(GetUrlTextTest, ReturnsBodyOrError)
{
    SetThreadLastError(4711);
    QString strText;
    EXPECT_EQ(GetUrlText(Url(GetParam().pszPath), strText), GetParam().bOk);
    EXPECT_EQ(GetThreadLastError(), GetParam().nError);
    if (GetParam().bIsPage) {
        EXPECT_EQ(strText.toLatin1(), m_page);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Server, GetUrlTextTest,
    ::testing::Values(
        SPageCase{"Page", "http/page.htm", true, 0, true},
        SPageCase{"NotFound", "http/missing.htm", false, 2, false},
        SPageCase{"ServerError", "status/500", false, 0, false},
        SPageCase{"Forbidden", "status/403", false, 0, false},
        SPageCase{"NoContentLength", "nolength/http/page.htm", true, 0, true},
        SPageCase{"Redirected", "redirect/3/http/page.htm", true, 0, true},
        SPageCase{"RedirectedToMissing", "redirect/2/http/none.htm", false, 2, false},
        SPageCase{"TooManyRedirects", "redirect/9/http/page.htm", false, 12156, false},
        SPageCase{"RedirectToFtp", "to-ftp", false, 50, false},
        SPageCase{"CutShort", "truncated/http/big.bin", false, 12030, false},
        // A page is held in memory whole: up to its cap, announced or not.
        SPageCase{"AtTheCap", "http/cap.bin", true, 0, false},
        SPageCase{"OverTheCap", "http/overcap.bin", false, 223, false},
        SPageCase{"OverTheCapUnannounced", "nolength/http/overcap.bin", false, 223, false}),
    [](const auto &info) { return std::string(info.param.pszName); });

struct SAddressCase
{
    const char *pszName;
    const char *pszUrl;
    int nError;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SAddressCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class BadAddressTest : public ::testing::TestWithParam<SAddressCase>
{
};

TEST_P(BadAddressTest, FailsBeforeConnecting)
{
    QString strText = QStringLiteral("kept");
    EXPECT_FALSE(GetUrlText(QString::fromLatin1(GetParam().pszUrl), strText));
    EXPECT_EQ(GetThreadLastError(), GetParam().nError);
    EXPECT_EQ(strText, QStringLiteral("kept"));
}

INSTANTIATE_TEST_SUITE_P(Addresses, BadAddressTest,
                         ::testing::Values(SAddressCase{"Ftp", "ftp://127.0.0.1/fetchling", 50},
                                           SAddressCase{"File", "file:///etc/passwd", 50},
                                           SAddressCase{"NoScheme", "127.0.0.1/update.htm", 12006},
                                           SAddressCase{"Empty", "", 12006},
                                           SAddressCase{"NoHost", "http:///update.htm", 12005}),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(GetUrlTextRefused, ClosedPortCannotConnect)
{
    // A port that was just free: nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &nLength), 0);
    ::close(fd);
    QString strText;
    EXPECT_FALSE(
        GetUrlText(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(address.sin_port)), strText));
    EXPECT_EQ(GetThreadLastError(), 12029);
}

using HttpGetTest = HttpFixture;

TEST_F(HttpGetTest, PageBytesAboveAsciiKeepTheirCodes)
{
    QString strText;
    ASSERT_TRUE(GetUrlText(Url("http/latin1.htm"), strText));
    EXPECT_EQ(strText, QString::fromUtf8("caf\u00e9 \u00a0\u00ff"));
}

TEST_F(HttpGetTest, LargeBodyArrivesWhole)
{
    QString strText;
    ASSERT_TRUE(GetUrlText(Url("http/big.bin"), strText));
    EXPECT_EQ(strText.toLatin1(), m_big);
}

TEST_F(HttpGetTest, ContentLengthComesFromTheHeaders)
{
    CHttpGet get;
    ASSERT_TRUE(get.Open(Url("http/big.bin")));
    EXPECT_EQ(get.ContentLength(), uint32_t(kBigSize));
    const QByteArray &body = get.ReadAll(kMaxPageBytes);
    EXPECT_EQ(body, m_big);
    EXPECT_EQ(body.constData()[body.size()], '\0');

    // The same object opens the next address; a response without the header has none.
    ASSERT_TRUE(get.Open(Url("nolength/http/big.bin")));
    EXPECT_EQ(get.ContentLength(), 0u);
    EXPECT_EQ(get.ReadAll(kMaxPageBytes), m_big);
}

TEST_F(HttpGetTest, ReadingWithoutResponseRaisesInvalidHandle)
{
    CHttpGet get;
    for (const auto &fnRead : {std::function<void()>([&] { get.ReadAll(kMaxPageBytes); }),
                               std::function<void()>([&] { get.SaveTo(Target("x")); })}) {
        try {
            fnRead();
            ADD_FAILURE() << "no exception";
        } catch (const CInternetException &e) {
            EXPECT_EQ(e.GetError(), 6);
        }
    }
    EXPECT_FALSE(QFile::exists(Target("x")));
}

TEST_F(HttpGetTest, DownloadReportsEveryBlock)
{
    SProgressLog log;
    const QString strFile = Target("fetchling");
    ASSERT_TRUE(DownloadUrlToFile(Url("http/big.bin"), strFile, &SProgressLog::Routine, &log));
    EXPECT_EQ(GetThreadLastError(), 0);
    EXPECT_EQ(ReadFile(strFile), m_big);

    ASSERT_GE(log.aCalls.size(), size_t(kBigSize / 4096 + 2));
    const SProgressCall &first = log.aCalls.front();
    EXPECT_EQ(first.dwReason, CALLBACK_STREAM_SWITCH);
    EXPECT_EQ(first.nTotal, kBigSize);
    EXPECT_EQ(first.nStreamSize, kBigSize);
    EXPECT_EQ(first.nTransferred, 0);
    EXPECT_EQ(first.pSource, nullptr);
    EXPECT_GE(first.nDestinationFd, 0);
    int64_t nBefore = 0;
    for (size_t i = 1; i < log.aCalls.size(); ++i) {
        const SProgressCall &call = log.aCalls[i];
        EXPECT_EQ(call.dwReason, CALLBACK_CHUNK_FINISHED);
        EXPECT_EQ(call.dwStream, 1u);
        EXPECT_EQ(call.nTotal, kBigSize);
        EXPECT_EQ(call.nStreamTransferred, call.nTransferred);
        EXPECT_NE(call.pSource, nullptr);
        EXPECT_EQ(call.nDestinationFd, first.nDestinationFd);
        EXPECT_GE(call.nTransferred, nBefore);
        EXPECT_LE(call.nTransferred - nBefore, 4096);
        nBefore = call.nTransferred;
    }
    // The last read returned nothing and was still reported.
    const size_t nLast = log.aCalls.size() - 1;
    EXPECT_EQ(log.aCalls[nLast].nTransferred, kBigSize);
    EXPECT_EQ(log.aCalls[nLast - 1].nTransferred, kBigSize);
}

TEST_F(HttpGetTest, DownloadWithoutLengthReportsZeroTotal)
{
    SProgressLog log;
    ASSERT_TRUE(DownloadUrlToFile(Url("nolength/http/page.htm"), Target("f"),
                                  &SProgressLog::Routine, &log));
    ASSERT_FALSE(log.aCalls.empty());
    EXPECT_EQ(log.aCalls.front().nTotal, 0);
    EXPECT_EQ(log.aCalls.back().nTransferred, m_page.size());
    EXPECT_EQ(ReadFile(Target("f")), m_page);
}

TEST_F(HttpGetTest, StopAnswerEndsReportsNotTheDownload)
{
    SProgressLog log;
    log.fnAnswer = [](const SProgressLog &) { return PROGRESS_STOP; };
    ASSERT_TRUE(DownloadUrlToFile(Url("http/big.bin"), Target("f"), &SProgressLog::Routine, &log));
    EXPECT_EQ(log.aCalls.size(), 2u); // the stream switch, then one block
    EXPECT_EQ(ReadFile(Target("f")), m_big);
}

TEST_F(HttpGetTest, CancelDeletesTheFileAndReportsAborted)
{
    const QString strFile = Target("fetchling");
    ASSERT_TRUE(WriteFile(strFile, "the old updater"));
    SProgressLog log;
    log.fnAnswer = [](const SProgressLog &l) {
        return l.aCalls.size() == 3 ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
    };
    EXPECT_FALSE(
        DownloadUrlToFile(Url("slow/http/big.bin"), strFile, &SProgressLog::Routine, &log));
    EXPECT_EQ(GetThreadLastError(), 995);
    EXPECT_EQ(log.aCalls.size(), 3u);
    EXPECT_FALSE(QFile::exists(strFile));
}

TEST_F(HttpGetTest, NotFoundLeavesTheOldFile)
{
    const QString strFile = Target("fetchling");
    ASSERT_TRUE(WriteFile(strFile, "the old updater"));
    SProgressLog log;
    EXPECT_FALSE(DownloadUrlToFile(Url("http/none"), strFile, &SProgressLog::Routine, &log));
    EXPECT_EQ(GetThreadLastError(), 2);
    EXPECT_TRUE(log.aCalls.empty());
    EXPECT_EQ(ReadFile(strFile), "the old updater");
}

} // namespace
