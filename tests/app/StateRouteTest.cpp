// One route for state: a change made by a job's worker thread reaches the
// pane, the tray and the commands through the session host's news alone, with
// no timer of the window running that could read the tree.
#include "AppTestSupport.h"

#include "app/MainFrame.h"
#include "app/TrayIcon.h"
#include "engine/TunDocument.h"
#include "explorer/DataView.h"
#include "explorer/ExplorerTestSupport.h"
#include "explorer/ViewTree.h"
#include "resources/Resource.h"

#include <QTimer>

#include <thread>

namespace {

class StateRouteTest : public AppTest
{
};

TEST_F(StateRouteTest, AChangeReachesEveryViewWithoutARefresh)
{
    CMainFrame frame;
    frame.show();
    CTunDocument &document = frame.Document();
    _TUNDATA *pServer = document.Add(Server("user", "alpha"), document.Internet());
    CDataView &pane = *frame.View();
    pane.Tree()->setCurrentItem(pane.FindItem(pServer));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.Action(ID_CONNECT)->isEnabled());

    // Nothing of the window that runs often: no refresh could pass the change on.
    for (const QTimer *pTimer : frame.findChildren<QTimer *>())
        ASSERT_FALSE(pTimer->isActive() && pTimer->interval() < 1000)
            << pTimer->objectName().toStdString();

    // As a job does, on a thread of its own.
    std::thread([pServer] { pServer->SetState(ST_CONNECTED); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(CViewTree::GetItemState(pane.FindItem(pServer)), int(ST_CONNECTED));
    EXPECT_EQ(frame.Tray()->Summary().look, CTraySummary::ELook::AllConnected);
    EXPECT_TRUE(pane.Action(ID_DISCONNECT)->isEnabled());
    EXPECT_FALSE(pane.Action(ID_CONNECT)->isEnabled());
    const CStateChange *pLast = document.Host().LastChange(pServer);
    ASSERT_NE(pLast, nullptr);
    EXPECT_EQ(pLast->reason, EStateReason::Connected);

    std::thread([pServer] { pServer->SetState(ST_DISCONNECTED); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(CViewTree::GetItemState(pane.FindItem(pServer)), int(ST_DISCONNECTED));
    EXPECT_EQ(frame.Tray()->Summary().look, CTraySummary::ELook::NoneConnected);
    EXPECT_TRUE(pane.Action(ID_CONNECT)->isEnabled());
}

} // namespace
