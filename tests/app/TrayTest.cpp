// The tray icon: the image that sums the tree up and its tool tip, its menu,
// and the close rule with a tray host (the window hides, Quit closes) and
// without one (closing closes, as it always did).
#include "AppTestSupport.h"

#include "app/MainFrame.h"
#include "app/TrayIcon.h"
#include "app/TraySummary.h"
#include "explorer/DataView.h"
#include "explorer/ExplorerTestSupport.h"
#include "model/TunModel.h"
#include "resources/ImageStrip.h"
#include "resources/Resource.h"

#include <QAction>
#include <QSettings>
#include <QSignalSpy>

#include <ostream>
#include <vector>

namespace {

using ELook = CTraySummary::ELook;

// One case: the states of the servers in order, and the look they must sum up to.
struct LookRow
{
    const char *pszName;
    std::vector<uint32_t> aStates;
    ELook look;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failed row by it instead
// of dumping the struct's bytes.
void PrintTo(const LookRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// The same state can count differently by its company: ST_BUSY alone gives NoneConnected, yet
// beside a connected server it gives SomeDown. ST_FAILED gives SomeDown even with nothing
// connected.
const LookRow kLookRows[] = {
    {"NoServers", {}, ELook::NoneConnected},
    {"NeverConnected", {ST_IDLE, ST_DISCONNECTED}, ELook::NoneConnected},
    {"StillConnecting", {ST_BUSY}, ELook::NoneConnected},
    {"AllConnected", {ST_CONNECTED, ST_CONNECTED}, ELook::AllConnected},
    {"OneOfTwoConnected", {ST_CONNECTED, ST_DISCONNECTED}, ELook::SomeDown},
    {"OneConnectingBesideAConnected", {ST_CONNECTED, ST_BUSY}, ELook::SomeDown},
    {"OneWaitsToReconnect", {ST_CONNECTED, ST_WAITING}, ELook::SomeDown},
    {"OnlyFailed", {ST_FAILED}, ELook::SomeDown},
};

class TrayLookTest : public testing::TestWithParam<LookRow>
{
};

// Works on a bare model without a window, so only the summing is under test.
TEST_P(TrayLookTest, SumsEveryServerUp)
{
    CTunModel model;
    _TUNDATA *pInternet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
    std::vector<_TUNDATA *> aServers;
    // Counted up before use, so the hosts are host1, host2 and so on, and each tool tip line can
    // be told from the others.
    int nHost = 0;
    for (const uint32_t nState : GetParam().aStates) {
        const QByteArray host = "host" + QByteArray::number(++nHost);
        aServers.push_back(model.Add(Server("u", host.constData()), pInternet));
        aServers.back()->SetState(nState);
    }
    const CTraySummary summary = CTraySummary::Of(aServers);
    EXPECT_EQ(summary.look, GetParam().look);
    // Each server with its state, one per line, under the program's name.
    const QStringList aLines = summary.strToolTip.split(u'\n');
    // With no servers the tip still has two lines, max(0, 1) + 1, and the text of the second is
    // not checked. Two servers give three lines.
    ASSERT_EQ(aLines.size(), qsizetype(std::max<size_t>(aServers.size(), 1) + 1))
        << summary.strToolTip.toStdString();
    EXPECT_EQ(aLines.front(), "Velmora");
    for (size_t i = 0; i < aServers.size(); ++i) {
        EXPECT_EQ(aLines[qsizetype(i) + 1], CTunModel::GetText(aServers[i]) + ": " +
                                                CTunModel::StateName(GetParam().aStates[i]));
    }
    model.Remove(nullptr);
}

// The row names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Tray, TrayLookTest, testing::ValuesIn(kLookRows),
                         [](const auto &info) { return std::string(info.param.pszName); });

class TrayWindowTest : public AppTest
{
protected:
    // The assertion on opening the file is fatal: if it fails, GoogleTest skips the test body, so
    // no test runs on an empty tree.
    void SetUp() override
    {
        AppTest::SetUp();
        const QString strFile = TempPath(QStringLiteral("tray.tun"));
        WriteTunnelFile(strFile, {QStringLiteral("alpha"), QStringLiteral("beta")});
        m_frame.show();
        ASSERT_TRUE(m_frame.OpenTunnelFile(strFile));
    }
    // Reads the tree through the view, which is null once the window has really closed, so call it
    // only before that.
    std::vector<_TUNDATA *> Servers()
    {
        return CTunModel::ServersBelow(m_frame.View()->Model().Internet());
    }
    // QIcon has no comparison of its own, so icons are compared by their pixels at size 16.
    static QImage ImageOf(const QIcon &icon) { return icon.pixmap(16).toImage(); }

    // Built together with the fixture, thus before SetUp runs, and destroyed after TearDown.
    CMainFrame m_frame;
};

TEST_F(TrayWindowTest, MenuOffersShowHideConnectDisconnectAndQuit)
{
    CTrayIcon *pTray = m_frame.Tray();
    ASSERT_NE(pTray, nullptr);
    pTray->Refresh();
    QStringList aTexts;
    for (QAction *pAction : pTray->Menu()->actions()) {
        if (!pAction->isSeparator())
            aTexts << pAction->text();
    }
    EXPECT_EQ(aTexts, QStringList({"Hide Velmora", "Connect All", "Disconnect All", "Quit"}));
    pTray->Refresh();
    EXPECT_TRUE(pTray->ConnectAllAction()->isEnabled());
    EXPECT_TRUE(pTray->DisconnectAllAction()->isEnabled());
}

TEST_F(TrayWindowTest, ImageFollowsTheServersStates)
{
    const QList<QIcon> aStateImages = ImageStrip::Load(IDB_STATE_IMAGES);
    // State values serve as indexes into the strip below, so it must reach at least ST_FAILED.
    ASSERT_GT(aStateImages.size(), int(ST_FAILED));
    CTrayIcon *pTray = m_frame.Tray();
    const std::vector<_TUNDATA *> aServers = Servers();
    ASSERT_EQ(aServers.size(), 2u);

    // The third step expects the ST_FAILED image although no server has failed: one that waits is
    // enough. The fourth repeats the second to show that the icon recovers.
    const struct
    {
        uint32_t nFirst, nSecond;
        ELook look;
        int nImage;
    } kSteps[] = {
        {ST_DISCONNECTED, ST_DISCONNECTED, ELook::NoneConnected, ST_DISCONNECTED},
        {ST_CONNECTED, ST_CONNECTED, ELook::AllConnected, ST_CONNECTED},
        {ST_CONNECTED, ST_WAITING, ELook::SomeDown, ST_FAILED},
        {ST_CONNECTED, ST_CONNECTED, ELook::AllConnected, ST_CONNECTED},
    };
    for (const auto &step : kSteps) {
        aServers[0]->SetState(step.nFirst);
        aServers[1]->SetState(step.nSecond);
        pTray->Refresh();
        EXPECT_EQ(pTray->Summary().look, step.look);
        EXPECT_EQ(ImageOf(pTray->Icon()), ImageOf(aStateImages[step.nImage]))
            << "image " << step.nImage;
        EXPECT_TRUE(pTray->Summary().strToolTip.contains(CTunModel::GetText(aServers[1]) + ": " +
                                                         CTunModel::StateName(step.nSecond)));
    }
    // The last step leaves both servers connected, a state in which Quit is refused, so they are
    // put back before the frame goes.
    for (_TUNDATA *pServer : aServers)
        pServer->SetState(ST_DISCONNECTED);
}

TEST_F(TrayWindowTest, WithATrayHostClosingHidesAndQuitCloses)
{
    // The check belongs to the class, not to one icon, so every test that depends on the host sets
    // its own answer and the desktop running the tests does not matter.
    CTrayIcon::SetHostCheck([] { return true; });
    QSignalSpy closed(&m_frame, &CMainFrame::Closed);

    // QWidget::close returns false when the window ignores the close event, which here means it
    // hid instead.
    EXPECT_FALSE(m_frame.close());
    EXPECT_TRUE(m_frame.isHidden());
    EXPECT_NE(m_frame.View(), nullptr) << "the tree and its sessions stay";
    EXPECT_EQ(closed.count(), 0);
    // A missing key would read as false, so this holds only if the hiding stored the flag.
    EXPECT_TRUE(QSettings(QStringLiteral("Karvo"), QStringLiteral("Velmora"))
                    .value(QStringLiteral("Workspace/TrayNoticeShown"))
                    .toBool())
        << "the first hiding is told";

    CTrayIcon *pTray = m_frame.Tray();
    EXPECT_EQ(pTray->ShowHideAction()->text(), "Show Velmora");
    pTray->ShowHideAction()->trigger();
    EXPECT_TRUE(m_frame.isVisible());
    EXPECT_EQ(pTray->ShowHideAction()->text(), "Hide Velmora");

    pTray->QuitAction()->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(m_frame.View(), nullptr) << "quit ran the close rules to the end";
}

TEST_F(TrayWindowTest, QuitIsRefusedWhileAServerIsConnected)
{
    CTrayIcon::SetHostCheck([] { return true; });
    QSignalSpy closed(&m_frame, &CMainFrame::Closed);
    // Hidden first, so that being visible after the refusal can only come from the refusal itself.
    m_frame.HideToTray();
    ASSERT_TRUE(m_frame.isHidden());
    Servers().front()->SetState(ST_CONNECTED);

    m_frame.Tray()->QuitAction()->trigger();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(m_frame.isVisible()) << "the refusal is shown beside the tree";
    EXPECT_NE(m_frame.View(), nullptr);
    // The next close is the window's own again: it hides.
    Servers().front()->SetState(ST_DISCONNECTED);
    // With no server connected any more, a quit request left over from the refusal would close the
    // window here and return true.
    EXPECT_FALSE(m_frame.close());
    EXPECT_TRUE(m_frame.isHidden());
}

TEST_F(TrayWindowTest, WithoutATrayHostClosingClosesAndNothingHides)
{
    CTrayIcon::SetHostCheck([] { return false; });
    QSignalSpy closed(&m_frame, &CMainFrame::Closed);

    // Asking to hide without a host minimizes the window instead, which leaves the user a way to
    // restore it.
    m_frame.HideToTray();
    EXPECT_FALSE(m_frame.isHidden()) << "a window with no way back is never hidden";
    EXPECT_TRUE(m_frame.isMinimized());

    EXPECT_TRUE(m_frame.close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(m_frame.View(), nullptr);
    // Asks for the key rather than its value: a stored false would fail too, since nothing was
    // hidden and no notice was due.
    EXPECT_FALSE(QSettings(QStringLiteral("Karvo"), QStringLiteral("Velmora"))
                     .contains(QStringLiteral("Workspace/TrayNoticeShown")));
}

} // namespace
