// Traffic through the three kinds of forward, chosen ports, and chained servers.
#include "E2EFixture.h"
#include "LoopbackService.h"
#include "Socks5Client.h"
#include "SshKeys.h"
#include "engine/SessionJobs.h"

#include <QProcess>

#include <chrono>
#include <thread>

namespace {

// Bytes of every value, more than one read or write carries.
std::string Payload()
{
    std::string strData;
    for (int i = 0; i < 100000; ++i)
        strData += static_cast<char>((i * 7919) & 0xff);
    return strData;
}

// A remote forward is set up by the server after the login; give it a moment.
std::string EchoWithin(uint16_t nPort, const std::string &strData, int nWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    for (;;) {
        std::string strBack = EchoThrough(nPort, strData);
        if (strBack == strData || std::chrono::steady_clock::now() >= deadline)
            return strBack;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

QString CurlThroughSocks(uint16_t nSocksPort, uint16_t nServicePort)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"), QStringLiteral("--max-time"), QStringLiteral("10"),
                QStringLiteral("--socks5-hostname"), QStringLiteral("127.0.0.1:%1").arg(nSocksPort),
                QStringLiteral("http://127.0.0.1:%1/").arg(nServicePort)});
    if (!curl.waitForFinished(20000)) {
        curl.kill();
        curl.waitForFinished();
        return {};
    }
    return QString::fromUtf8(curl.readAllStandardOutput());
}

struct CForwardCase
{
    const char *pszName;
    int32_t nType;
};

// The row's name stands for it in test names and messages.
void PrintTo(const CForwardCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ForwardTest : public CE2EFixture, public testing::WithParamInterface<CForwardCase>
{
};

TEST_P(ForwardTest, CarriesTrafficToALoopbackService)
{
    CLoopbackService service;
    ASSERT_TRUE(service.Start());
    const uint16_t nListen = FreeLoopbackPort();
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    AddTunnel(pServer, GetParam().nType, nListen,
              GetParam().nType == FWD_DYNAMIC ? 0 : service.Port());

    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED);
    if (GetParam().nType == FWD_DYNAMIC) {
        EXPECT_EQ(CurlThroughSocks(nListen, service.Port()), CLoopbackService::kPage);
    } else {
        const std::string strData = Payload();
        EXPECT_TRUE(EchoWithin(nListen, strData, 5000) == strData);
    }
}

INSTANTIATE_TEST_SUITE_P(E2E, ForwardTest,
                         testing::Values(CForwardCase{"Local", FWD_LOCAL},
                                         CForwardCase{"Remote", FWD_REMOTE},
                                         CForwardCase{"Dynamic", FWD_DYNAMIC}),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct CChosenPortCase
{
    const char *pszName;
    int32_t nType; // a local forward, or a dynamic one (SOCKS) that names no destination
    bool bLocalhostOnly;
};

// The row's name stands for it in test names and messages.
void PrintTo(const CChosenPortCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ChosenPortTest : public CE2EFixture, public testing::WithParamInterface<CChosenPortCase>
{
};

TEST_P(ChosenPortTest, PortZeroGetsAPortThatCarriesTrafficUntilDisconnect)
{
    CLoopbackService service;
    ASSERT_TRUE(service.Start());
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    const bool bDynamic = GetParam().nType == FWD_DYNAMIC;
    // A dynamic entry keeps whatever destination its hidden fields held; it is
    // not what its report is matched by.
    _TUNDATA *pTunnel =
        AddTunnel(pServer, GetParam().nType, 0, service.Port(), GetParam().bLocalhostOnly);

    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << ConsoleOf(pServer).Text().toStdString();
    const uint32_t nChosen = pTunnel->nTunnelPort.load();
    ASSERT_NE(nChosen, 0u) << ConsoleOf(pServer).Text().toStdString();
    EXPECT_EQ(pTunnel->GetState(TUNF_AUTOPORT | TUNF_TEXTSTALE), TUNF_AUTOPORT | TUNF_TEXTSTALE);
    const QString strReport =
        bDynamic ? QStringLiteral("%1::\r\n").arg(nChosen)
                 : QStringLiteral("%1:127.0.0.1:%2\r\n").arg(nChosen).arg(service.Port());
    EXPECT_TRUE(ConsoleOf(pServer).Text().contains(strReport));
    const std::string strData = Payload();
    if (bDynamic) {
        std::string strWhy;
        EXPECT_TRUE(Socks5Echo(uint16_t(nChosen), service.Port(), strData, &strWhy) == strData)
            << strWhy;
        EXPECT_EQ(CTunModel::GetText(pTunnel), QStringLiteral("D%1").arg(nChosen));
    } else {
        EXPECT_TRUE(EchoThrough(uint16_t(nChosen), strData) == strData);
    }

    Disconnect(pServer);
    EXPECT_EQ(pTunnel->nTunnelPort.load(), 0u);
    EXPECT_TRUE(pTunnel->GetState(TUNF_AUTOPORT));
    EXPECT_FALSE(AcceptsConnections(uint16_t(nChosen)));
}

INSTANTIATE_TEST_SUITE_P(E2E, ChosenPortTest,
                         testing::Values(CChosenPortCase{"LocalhostOnly", FWD_LOCAL, true},
                                         CChosenPortCase{"AllInterfaces", FWD_LOCAL, false},
                                         CChosenPortCase{"Dynamic", FWD_DYNAMIC, true}),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct CChainedCase
{
    const char *pszName;
    bool bPassword; // else the running user's key
};

// The row's name stands for it in test names and messages.
void PrintTo(const CChainedCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ChainedServerTest : public CE2EFixture, public testing::WithParamInterface<CChainedCase>
{
};

// The chained server's sshd is reached only through the forward that its
// parent's client opened on a port it chose. ssh names the chained server
// "localhost" in its password prompt; the adapter asks with the entry's own
// prompt, under which the password was saved.
TEST_P(ChainedServerTest, ConnectsAfterItsParentThroughTheParentsForward)
{
    QString strUser = kUser;
    CLoopbackSshd::COptions options;
    if (GetParam().bPassword) {
        UsePasswordLogins();
        if (IsSkipped() || HasFatalFailure())
            return;
        strUser = CTestUser::kName;
        options = {{CTestUser::kName}, true};
        SavePassword(QStringLiteral("vtest@127.0.0.1's Password:"),
                     QString::fromStdString(TestUser().Password()));
    }
    CLoopbackSshd *pSecond = StartMoreSshd(options);
    ASSERT_TRUE(pSecond);
    _TUNDATA *pServer = AddServer(strUser, sshd->Port());
    _TUNDATA *pChained = AddChained(pServer, strUser, pSecond->Port());

    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED);
    EXPECT_EQ(pChained->GetState(), ST_CONNECTED);
    EXPECT_NE(pChained->nTunnelPort.load(), 0u);
    EXPECT_TRUE(pChained->GetState(TUNF_AUTOPORT));
    EXPECT_NE(pSecond->Log().find("Accepted "), std::string::npos);

    DoTest(nullptr, internet);
    EXPECT_TRUE(ConsoleOf(pServer).Text().contains("Tested\r\n"));
    EXPECT_TRUE(ConsoleOf(pChained).Text().contains("Tested\r\n"));
    EXPECT_EQ(pChained->GetState(), ST_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(E2E, ChainedServerTest,
                         testing::Values(CChainedCase{"Key", false},
                                         CChainedCase{"SavedPassword", true}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
