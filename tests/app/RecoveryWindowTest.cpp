// The main window against OpenSSH's sshd on 127.0.0.1, through velmora-ssh and
// OpenSSH's ssh, with a local forward to a small echo service: a server whose
// client was killed shows the waiting image and comes back by itself, traffic
// flowing again; one the user disconnected stays down, and so does a killed one
// once View > Reconnect Dropped Servers is turned off. The desktop notifications
// of drops and returns are seen by a stand-in notification server on a private
// session bus. Skipped where sshd cannot run.
#include "AppTestSupport.h"

#include "LoopbackService.h"
#include "LoopbackSshd.h"
#include "ProcessTree.h"
#include "SshKeys.h"
#include "app/MainFrame.h"
#include "app/ServerNotices.h"
#include "console/ChildFrame.h"
#include "console/OutBox.h"
#include "explorer/DataView.h"
#include "explorer/ExplorerTestSupport.h"
#include "explorer/ViewTree.h"
#include "resources/Resource.h"
#include "support/NotificationServerStandIn.h"
#include "support/PrivateSystemBus.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace {

const std::string kPing = "through the window's forward";
// The variables the clients read, given back after each test.
constexpr const char *kClientVariables[] = {"VELMORA_OPENSSH", "TMPDIR", "XDG_RUNTIME_DIR"};

enum class EFault
{
    KillClient,     // velmora-ssh, the client the window started, is killed
    UserDisconnect, // the user's Disconnect on the server
};

struct CWindowRecoveryCase
{
    const char *pszName;
    EFault fault;
    bool bTurnReconnectOff; // View > Reconnect Dropped Servers clicked first
    uint32_t nStateAfter;   // ST_CONNECTED: it came back
};

void PrintTo(const CWindowRecoveryCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CWindowRecoveryCase kWindowRecoveryCases[] = {
    {"KilledClientComesBack", EFault::KillClient, false, ST_CONNECTED},
    {"KilledClientStaysFailedWhenTurnedOff", EFault::KillClient, true, ST_FAILED},
    {"UserDisconnectStaysDisconnected", EFault::UserDisconnect, false, ST_DISCONNECTED},
};

// Runs the event loop for a while (the window's timers go on).
void RunEventsFor(int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// What crosses the forward, tried for a while with the window's events going:
// the listener of a client that has just connected may take a moment.
std::string EchoSoon(uint16_t nPort)
{
    std::string strBack;
    for (int i = 0; i < 10 && strBack != kPing; ++i) {
        if (i > 0)
            RunEventsFor(300);
        strBack = EchoThrough(nPort, kPing);
    }
    return strBack;
}

// The processes below this one with this name.
std::vector<pid_t> ProcessesNamed(const std::string &strComm)
{
    std::vector<pid_t> aFound;
    for (pid_t pid : ProcessTree::Descendants(::getpid())) {
        if (ProcessTree::Comm(pid) == strComm)
            aFound.push_back(pid);
    }
    return aFound;
}

class RecoveryWindowTest : public AppTest, public testing::WithParamInterface<CWindowRecoveryCase>
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (const std::string strWhy = CLoopbackSshd::Unavailable(); !strWhy.empty())
            GTEST_SKIP() << "OpenSSH's sshd cannot run here: " << strWhy;
        ASSERT_TRUE(m_dir.isValid());
        // Whatever the clients leave behind comes to this process.
        ProcessTree::BecomeSubreaper();
        for (const char *pszName : kClientVariables) {
            if (qEnvironmentVariableIsSet(pszName))
                m_aSavedVariables[pszName] = qgetenv(pszName);
        }
        for (const char *pszDir : {"tmp", "run", "sshd"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(pszDir)));
        qputenv("TMPDIR", m_dir.filePath("tmp").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", m_dir.filePath("run").toLocal8Bit());

        // OpenSSH takes keys from the account, not from $HOME: a wrapper names it.
        const std::string strKey = m_dir.filePath("client_key").toStdString();
        ASSERT_TRUE(SshKeys::Generate(strKey));
        const QString strWrapper = m_dir.filePath("ssh");
        ASSERT_TRUE(SshKeys::WriteWrapper(strWrapper.toStdString(),
                                          {"-i", strKey, "-oIdentitiesOnly=yes"}));
        qputenv("VELMORA_OPENSSH", strWrapper.toLocal8Bit());
        {
            QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
            settings.setValue(QStringLiteral("SSH"),
                              QStringLiteral(VELMORA_BIN_DIR "/velmora-ssh"));
            settings.setValue(QStringLiteral("MURMEL"), QStringLiteral(VELMORA_BIN_DIR "/murmel"));
        }

        m_pSshd = std::make_unique<CLoopbackSshd>(m_dir.filePath("sshd").toStdString());
        std::string strWhy;
        ASSERT_TRUE(m_pSshd->Start({}, &strWhy)) << strWhy;
        ASSERT_TRUE(m_pSshd->Authorize(CLoopbackSshd::RunningUser(), strKey + ".pub"));
        ASSERT_TRUE(m_service.Start());
        m_nForwardPort = FreeLoopbackPort();
        ASSERT_NE(m_nForwardPort, 0);

        const QString strFile = TempPath(QStringLiteral("recovery.tun"));
        {
            CTunDocument paneDocument;
            CDataView pane(paneDocument);
            _TUNDATA *pInternet = pane.Model().Internet();
            _TUNDATA *pServer = pane.Document().Add(
                Server(CLoopbackSshd::RunningUser().c_str(), "127.0.0.1", m_pSshd->Port()),
                pInternet);
            pane.Document().Add(Tunnel(FWD_LOCAL, m_nForwardPort, "127.0.0.1", m_service.Port(), 1),
                                pServer);
            ASSERT_TRUE(pane.SaveFile(strFile));
        }
        m_pMain = std::make_unique<CMainFrame>();
        m_pMain->show();
        ASSERT_TRUE(m_pMain->OpenTunnelFile(strFile));
        m_pServer = m_pMain->View()->Model().Internet()->aChildren.front();
    }

    void TearDown() override
    {
        if (m_pMain) {
            // As a user ends the day: everything disconnected, then the window goes.
            CDataView *pView = m_pMain->View();
            pView->Tree()->setCurrentItem(pView->FindItem(pView->Model().Internet()));
            pView->OnCommand(ID_DISCONNECT);
            EXPECT_TRUE(WaitUntil([&] { return !pView->Host().IsAnyJobRunning(); }));
            std::vector<pid_t> aClients;
            for (pid_t pid : ProcessTree::Descendants(::getpid())) {
                if (ProcessTree::Comm(pid) != "sshd")
                    aClients.push_back(pid);
            }
            const std::vector<pid_t> aServing = m_pSshd->SessionProcesses();
            m_pMain.reset();
            EXPECT_TRUE(ProcessTree::ReapAll(aClients, 5000)) << "a client outlived the window";
            EXPECT_TRUE(ProcessTree::ReapAll(aServing, 5000)) << "a connection outlived the window";
        }
        m_service.Stop();
        if (m_pSshd && HasFailure())
            std::cerr << "--- sshd log\n" << m_pSshd->Log() << "\n";
        if (m_pSshd)
            m_pSshd->Stop();
        for (const char *pszName : kClientVariables) {
            if (const auto it = m_aSavedVariables.find(pszName); it != m_aSavedVariables.end())
                qputenv(pszName, it->second);
            else
                qunsetenv(pszName);
        }
        AppTest::TearDown();
    }

    // The menu item's value as the settings hold it ("" when never stored).
    static std::string StoredReconnect()
    {
        return QSettings(QStringLiteral("Karvo"), QStringLiteral("Velmora"))
            .value(QStringLiteral("ReconnectDroppedServers"))
            .toString()
            .toStdString();
    }
    CDataView &View() const { return *m_pMain->View(); }
    QTreeWidgetItem *ServerItem() const { return View().FindItem(m_pServer); }
    QString ConsoleText() const
    {
        auto *pFrame = dynamic_cast<CChildFrame *>(m_pServer->pSessionWnd);
        return pFrame ? pFrame->Console()->toPlainText() : QString();
    }
    bool ShowsState(uint32_t nState) const
    {
        return m_pServer->GetState() == nState &&
               CViewTree::GetItemState(ServerItem()) == int(nState);
    }

    QTemporaryDir m_dir;
    std::map<const char *, QByteArray> m_aSavedVariables;
    std::unique_ptr<CLoopbackSshd> m_pSshd;
    CLoopbackService m_service;
    uint16_t m_nForwardPort = 0;
    std::unique_ptr<CMainFrame> m_pMain;
    _TUNDATA *m_pServer = nullptr;
};

TEST_P(RecoveryWindowTest, DroppedServerComesBackUnlessTheUserSaysNo)
{
    const CWindowRecoveryCase &row = GetParam();
    QAction *pMenuItem = m_pMain->Action(ID_VIEW_RECONNECT);
    ASSERT_NE(pMenuItem, nullptr);
    EXPECT_TRUE(pMenuItem->isChecked()) << "on by default";
    EXPECT_TRUE(View().Host().Reconnects());
    if (row.bTurnReconnectOff) {
        ASSERT_TRUE(m_pMain->OnCommand(ID_VIEW_RECONNECT));
        EXPECT_FALSE(View().Host().Reconnects());
        EXPECT_FALSE(pMenuItem->isChecked());
        EXPECT_EQ(StoredReconnect(), "false");
    }

    View().Tree()->setCurrentItem(ServerItem());
    ASSERT_TRUE(View().OnCommand(ID_CONNECT));
    ASSERT_TRUE(WaitUntil([&] { return ShowsState(ST_CONNECTED); })) << ConsoleText().toStdString();
    ASSERT_EQ(EchoSoon(m_nForwardPort), kPing);

    const std::vector<pid_t> aClients = ProcessesNamed("velmora-ssh");
    ASSERT_EQ(aClients.size(), 1u);
    // What served the connection on both ends ends with it (and what lost its
    // parent comes to the test). The client itself is the session's to reap.
    std::vector<pid_t> aDropped = ProcessTree::Descendants(aClients.front());
    for (pid_t pid : m_pSshd->SessionProcesses())
        aDropped.push_back(pid);
    if (row.fault == EFault::KillClient) {
        ASSERT_EQ(::kill(aClients.front(), SIGKILL), 0);
    } else {
        ASSERT_TRUE(View().OnCommand(ID_DISCONNECT));
    }

    // Every state the tree shows on the way, in order, without repeats.
    std::vector<int> aShown;
    const auto noteShown = [&] {
        const int nImage = CViewTree::GetItemState(ServerItem());
        if (aShown.empty() || aShown.back() != nImage)
            aShown.push_back(nImage);
    };
    const auto shown = [&] {
        std::string strShown;
        for (int nImage : aShown)
            strShown += ' ' + std::to_string(nImage);
        return strShown;
    };
    if (row.nStateAfter == ST_CONNECTED) {
        bool bLeft = false; // the connected state was left
        ASSERT_TRUE(WaitUntil([&] {
            noteShown();
            bLeft = bLeft || m_pServer->GetState() != ST_CONNECTED;
            return bLeft && ShowsState(ST_CONNECTED);
        })) << "shown:"
            << shown();
        EXPECT_NE(std::find(aShown.begin(), aShown.end(), int(ST_WAITING)), aShown.end())
            << "never showed the waiting image; shown:" << shown();
        EXPECT_TRUE(ConsoleText().contains(QStringLiteral("Reconnecting (try 1)")));
        EXPECT_EQ(EchoSoon(m_nForwardPort), kPing) << "no traffic after the reconnect";
    } else {
        ASSERT_TRUE(WaitUntil([&] {
            noteShown();
            return ShowsState(row.nStateAfter);
        })) << "shown:"
            << shown();
        // The first try would come within 1 s; three seconds show that none comes.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            RunEventsFor(50);
            noteShown();
        }
        EXPECT_TRUE(ShowsState(row.nStateAfter)) << "shown:" << shown();
        EXPECT_EQ(std::find(aShown.begin(), aShown.end(), int(ST_WAITING)), aShown.end())
            << "shown:" << shown();
        EXPECT_TRUE(ProcessesNamed("velmora-ssh").empty()) << "a client was started again";
        EXPECT_EQ(EchoThrough(m_nForwardPort, kPing, 1000), "");
        if (row.fault == EFault::UserDisconnect) {
            EXPECT_TRUE(ConsoleText().contains(
                QStringLiteral("Disconnected by the user: not connected again by itself")))
                << ConsoleText().toStdString();
        }
    }
    EXPECT_TRUE(ProcessTree::ReapAll(aDropped, 10000))
        << "a process of the dropped connection still runs";

    if (row.bTurnReconnectOff) {
        ASSERT_TRUE(m_pMain->OnCommand(ID_VIEW_RECONNECT));
        EXPECT_TRUE(View().Host().Reconnects());
        EXPECT_TRUE(pMenuItem->isChecked());
        EXPECT_EQ(StoredReconnect(), "true");
    }
}

INSTANTIATE_TEST_SUITE_P(E2E, RecoveryWindowTest, testing::ValuesIn(kWindowRecoveryCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Drops and returns as the user's desktop sees them: one notification when the
// server drops and one when it is back (in the drop's place), each drop and
// return told again in that place, none while View > Notifications is off.
using NotificationWindowTest = RecoveryWindowTest;

TEST_F(NotificationWindowTest, EachDropAndReturnInOnePlaceNoneWhenOff)
{
    if (const std::string strWhy = CPrivateSystemBus::Unavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    CPrivateSystemBus bus;
    std::string strWhy;
    ASSERT_TRUE(bus.Start(&strWhy)) << strWhy;
    CNotificationServerStandIn server;
    ASSERT_TRUE(server.Start(bus.Address(), &strWhy)) << strWhy;
    const QString strConnection = QStringLiteral("velmora-test-session-bus");
    m_pMain->Notifier().SetBus(
        QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), strConnection));
    qint64 nNowMs = 1000000;
    m_pMain->Notices()->SetClock([&nNowMs] { return nNowMs; });
    QAction *pMenuItem = m_pMain->Action(ID_VIEW_NOTIFICATIONS);
    ASSERT_NE(pMenuItem, nullptr);
    EXPECT_TRUE(pMenuItem->isChecked()) << "on by default";

    View().Tree()->setCurrentItem(ServerItem());
    ASSERT_TRUE(View().OnCommand(ID_CONNECT));
    ASSERT_TRUE(WaitUntil([&] { return ShowsState(ST_CONNECTED); })) << ConsoleText().toStdString();
    // Kills the client and waits until the server is back and carries traffic.
    const auto dropAndReturn = [&] {
        const std::vector<pid_t> aClients = ProcessesNamed("velmora-ssh");
        ASSERT_EQ(aClients.size(), 1u);
        std::vector<pid_t> aDropped = ProcessTree::Descendants(aClients.front());
        for (pid_t pid : m_pSshd->SessionProcesses())
            aDropped.push_back(pid);
        ASSERT_EQ(::kill(aClients.front(), SIGKILL), 0);
        bool bLeft = false;
        ASSERT_TRUE(WaitUntil([&] {
            bLeft = bLeft || m_pServer->GetState() != ST_CONNECTED;
            return bLeft && ShowsState(ST_CONNECTED);
        })) << ConsoleText().toStdString();
        EXPECT_EQ(EchoSoon(m_nForwardPort), kPing);
        EXPECT_TRUE(ProcessTree::ReapAll(aDropped, 10000));
    };
    EXPECT_TRUE(server.Calls().empty()) << server.Summaries().join(u'|').toStdString();

    dropAndReturn();
    ASSERT_TRUE(WaitUntil([&] { return server.Calls().size() >= 2; }))
        << server.Summaries().join(u'|').toStdString();
    RunEventsFor(300);
    ASSERT_EQ(server.Calls().size(), 2u) << server.Summaries().join(u'|').toStdString();
    const auto &drop = server.Calls()[0];
    const auto &back = server.Calls()[1];
    EXPECT_EQ(drop.strApp, "Velmora");
    EXPECT_EQ(drop.strSummary, "Connection lost");
    EXPECT_TRUE(drop.strBody.contains(CTunModel::GetText(m_pServer))) << drop.strBody.toStdString();
    EXPECT_EQ(drop.nReplaces, 0u);
    EXPECT_EQ(back.strSummary, "Connected again");
    EXPECT_EQ(back.nReplaces, drop.nId) << "the return takes the drop's place";

    // Within the quiet time a drop after the told return is told again, in the
    // same place, and so is its return.
    nNowMs += 5000;
    dropAndReturn();
    ASSERT_TRUE(WaitUntil([&] { return server.Calls().size() >= 4; }))
        << server.Summaries().join(u'|').toStdString();
    RunEventsFor(300);
    ASSERT_EQ(server.Calls().size(), 4u) << server.Summaries().join(u'|').toStdString();
    EXPECT_EQ(server.Calls()[2].strSummary, "Connection lost");
    EXPECT_EQ(server.Calls()[2].nReplaces, server.Calls()[1].nId);
    EXPECT_EQ(server.Calls()[3].strSummary, "Connected again");
    EXPECT_EQ(server.Calls()[3].nReplaces, server.Calls()[2].nId);

    // Past the quiet time, but turned off: nothing either, and the choice is kept.
    nNowMs += CServerNotices::kQuietMs;
    ASSERT_TRUE(m_pMain->OnCommand(ID_VIEW_NOTIFICATIONS));
    EXPECT_FALSE(pMenuItem->isChecked());
    EXPECT_EQ(QSettings(QStringLiteral("Karvo"), QStringLiteral("Velmora"))
                  .value(QStringLiteral("Notifications"))
                  .toString(),
              "false");
    dropAndReturn();
    RunEventsFor(500);
    EXPECT_EQ(server.Calls().size(), 4u) << server.Summaries().join(u'|').toStdString();

    // On again: the next drop is told.
    ASSERT_TRUE(m_pMain->OnCommand(ID_VIEW_NOTIFICATIONS));
    EXPECT_TRUE(pMenuItem->isChecked());
    dropAndReturn();
    EXPECT_TRUE(WaitUntil([&] { return server.Calls().size() >= 6; }))
        << server.Summaries().join(u'|').toStdString();
    QDBusConnection::disconnectFromBus(strConnection);
}

} // namespace
