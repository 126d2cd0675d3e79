#include "HttpFixture.h"

#include "platform/EventFd.h"
#include "update/UrlFetch.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

using DownloadFaultTest = HttpFixture;

// Reports that cancel once the abort signal is set, as the progress dialog does.
struct SAbortingProgress
{
    CEventFd abort;
    int nCalls = 0;
    FnDownloadProgress Function()
    {
        return [this](const SDownloadProgress &progress) {
            ++nCalls;
            if (progress.eStage == SDownloadProgress::EStage::Start)
                return EProgressAnswer::Continue;
            return abort.IsSignalled() ? EProgressAnswer::Cancel : EProgressAnswer::Continue;
        };
    }
};

TEST_F(DownloadFaultTest, UncreatableDestinationFailsBeforeReading)
{
    // The stalled body would keep a download that reads waiting for half a minute
    // and then fail otherwise: only a failure before the first read gives 5 at once.
    SProgressLog log;
    const QString strFile = Target("missing-folder/fetchling");
    const CFetchResult result = DownloadUrlToFile(Url("stall"), strFile, log.Function());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 5);
    EXPECT_TRUE(log.aCalls.empty());
    EXPECT_FALSE(QFile::exists(strFile));
}

TEST_F(DownloadFaultTest, AbortEndsAStalledDownloadAtOnce)
{
    SAbortingProgress progress;
    ASSERT_TRUE(progress.abort.Create());
    const QString strFile = Target("fetchling");
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        progress.abort.Signal();
    });
    // Without the wake-up the server's 30 s pause would end in a cut-short body.
    const CFetchResult result =
        DownloadUrlToFile(Url("stall"), strFile, progress.Function(), progress.abort.Fd());
    aborter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 995);
    EXPECT_FALSE(QFile::exists(strFile));
}

TEST_F(DownloadFaultTest, StopEndsAStalledPageFetch)
{
    CEventFd stop;
    ASSERT_TRUE(stop.Create());
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.Signal();
    });
    QString strText;
    const CFetchResult result = GetUrlText(Url("stall"), strText, stop.Fd());
    stopper.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 995);
}

TEST_F(DownloadFaultTest, WriteFailureRemovesThePartialFile)
{
    // A file size limit makes the disk refuse the data part-way, like a full disk.
    const QString strFile = Target("fetchling");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const CFetchResult result = DownloadUrlToFile(Url("http/big.bin"), strFile, {});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 223);
    EXPECT_FALSE(QFile::exists(strFile));
}

TEST_F(DownloadFaultTest, FullDeviceFailsAndIsNotRemoved)
{
    struct stat before = {};
    ASSERT_EQ(::stat("/dev/full", &before), 0);
    const CFetchResult result = DownloadUrlToFile(Url("http/big.bin"), "/dev/full", {});
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 112);
    struct stat after = {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

TEST_F(DownloadFaultTest, CutShortBodyRemovesThePartialFile)
{
    const QString strFile = Target("fetchling");
    const CFetchResult result = DownloadUrlToFile(Url("truncated/http/big.bin"), strFile, {});
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error(), 12030);
    EXPECT_FALSE(QFile::exists(strFile));
}

// HTTPS against a server whose certificate this test made: refused while nothing
// trusts it, fetched once the environment names it.
TEST_F(DownloadFaultTest, HttpsVerifiesTheServer)
{
    const QString strCert = Target("cert.pem"), strKey = Target("key.pem");
    ASSERT_EQ(RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                       strKey, "-out", strCert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"}),
              0);
    CTestWebServer server(m_home.Www(), strCert, strKey);
    ASSERT_TRUE(server.IsRunning());
    ASSERT_TRUE(server.Url("x").startsWith("https://"));

    QString strText;
    const CFetchResult untrusted = GetUrlText(server.Url("http/page.htm"), strText);
    EXPECT_FALSE(untrusted);
    EXPECT_EQ(untrusted.Error(), 12055);

    setenv("SSL_CERT_FILE", qPrintable(strCert), 1);
    const CFetchResult trusted = GetUrlText(server.Url("http/page.htm"), strText);
    unsetenv("SSL_CERT_FILE");
    EXPECT_TRUE(trusted);
    EXPECT_EQ(trusted.Error(), 0);
    EXPECT_EQ(strText.toLatin1(), m_page);
}

} // namespace
