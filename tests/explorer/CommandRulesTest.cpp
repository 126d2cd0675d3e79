#include "ExplorerTestSupport.h"

#include "explorer/DataViewToolBar.h"
#include "explorer/ViewTree.h"
#include "resources/Resource.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The tree every case starts from:
//   Internet
//     S1 alice@one:22         (state per case)
//       T1 L8080:web:80
//       C1 L2222:bob@two:22   (state per case)
//         T2 D1080
//       T3 L9090:web:80
//     S2 carol@three:22
//     S3 dave@four:22
enum Entry
{
    NONE,
    INTERNET,
    S1,
    T1,
    C1,
    T2,
    T3,
    S2,
    S3
};

// Commands in id order, as a string of eight letters or dots.
constexpr int kIds[] = {ID_ADD_SERVER, ID_ADD_TUNNEL, ID_DELETE_ITEM, ID_EDIT_ITEM,
                        ID_MOVE_UP,    ID_MOVE_DOWN,  ID_CONNECT,     ID_DISCONNECT};
constexpr char kLetters[] = "STDEudCX";

struct RuleCase
{
    const char *pszName;
    Entry selected;
    uint32_t nInternet; // states
    uint32_t nS1;
    uint32_t nC1;
    const char *pszEnabled; // S add server, T add tunnel, D delete, E edit, u up, d down,
                            // C connect, X disconnect
};

void PrintTo(const RuleCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class CommandRules : public testing::TestWithParam<RuleCase>
{
protected:
    void SetUp() override
    {
        window.LoadTree([](CTunModel &model, _TUNDATA *pInternet) {
            _TUNDATA *pS1 = model.Add(Server("alice", "one"), pInternet);
            model.Add(Tunnel(FWD_LOCAL, 8080), pS1);
            _TUNDATA *pC1 = model.Add(Chained("bob", "two", 2222), pS1);
            model.Add(Tunnel(FWD_DYNAMIC, 1080), pC1);
            model.Add(Tunnel(FWD_LOCAL, 9090), pS1);
            model.Add(Server("carol", "three"), pInternet);
            model.Add(Server("dave", "four"), pInternet);
        });
    }

    _TUNDATA *Find(Entry entry) const
    {
        _TUNDATA *pS1 = window.Child(0);
        switch (entry) {
        case INTERNET:
            return window.Internet();
        case S1:
            return pS1;
        case T1:
            return window.Child(0, pS1);
        case C1:
            return window.Child(1, pS1);
        case T2:
            return window.Child(0, window.Child(1, pS1));
        case T3:
            return window.Child(2, pS1);
        case S2:
            return window.Child(1);
        case S3:
            return window.Child(2);
        default:
            return nullptr;
        }
    }

    // What the toolbar and the menu offer, from the actions they share.
    std::string Offered() const
    {
        std::string str;
        for (int i = 0; i < 8; ++i)
            str += window.Pane().Action(kIds[i])->isEnabled() ? kLetters[i] : '.';
        return str;
    }

    CTestWindow window;
};

TEST_P(CommandRules, EnableStatesFollowTheSelectionAndTheStates)
{
    const RuleCase &row = GetParam();
    window.Internet()->SetState(row.nInternet);
    Find(S1)->SetState(row.nS1);
    Find(C1)->SetState(row.nC1);
    if (row.selected == NONE)
        window.Pane().Tree()->setCurrentItem(nullptr);
    else
        window.Select(Find(row.selected));
    // The states changed behind the pane's back, as the workers change them; the
    // refresh brings them to the screen and re-evaluates the commands.
    window.Pane().RefreshTree();

    EXPECT_EQ(Offered(), row.pszEnabled);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(window.Pane().IsCommandEnabled(kIds[i]), row.pszEnabled[i] != '.') << kIds[i];
}

constexpr uint32_t I = ST_IDLE, D = ST_DISCONNECTED, K = ST_CONNECTED, F = ST_FAILED, B = ST_BUSY;

INSTANTIATE_TEST_SUITE_P(
    Explorer, CommandRules,
    testing::Values(RuleCase{"NothingSelected", NONE, I, D, D, "........"},
                    RuleCase{"InternetNode", INTERNET, I, D, D, "S.....CX"},
                    RuleCase{"InternetWhileConnectAllRuns", INTERNET, B, B, D, "........"},
                    RuleCase{"InternetWithOneServerConnected", INTERNET, I, K, D, "S.....CX"},
                    RuleCase{"FirstTunnelOfDisconnectedServer", T1, I, D, D, "..DE.d.."},
                    RuleCase{"LastTunnelOfDisconnectedServer", T3, I, D, D, "..DEu..."},
                    RuleCase{"OnlyTunnelOfChainedServer", T2, I, D, D, "..DE...."},
                    RuleCase{"DisconnectedFirstServer", S1, I, D, D, "STDE.dC."},
                    RuleCase{"FailedServerCanConnectAgain", S1, I, F, D, "STDE.dC."},
                    RuleCase{"BusyServer", S1, I, B, D, "........"},
                    RuleCase{"ConnectedServer", S1, I, K, D, ".......X"},
                    RuleCase{"TunnelOfConnectedServer", T1, I, K, D, "........"},
                    RuleCase{"TunnelOfChainedUnderConnected", T2, I, K, D, "........"},
                    RuleCase{"ChainedUnderConnectedParent", C1, I, K, D, "......C."},
                    RuleCase{"ChainedUnderDisconnectedParent", C1, I, D, D, "STDEud.."},
                    RuleCase{"ChainedUnderFailedParent", C1, I, F, D, "STDEud.."},
                    RuleCase{"ConnectedChainedServer", C1, I, K, K, ".......X"},
                    RuleCase{"OtherServerWhileOneConnected", S2, I, K, D, "STDEudC."},
                    RuleCase{"LastServer", S3, I, D, D, "STDEu.C."},
                    RuleCase{"ServerWhileConnectAllRuns", S2, B, D, D, "........"}),
    [](const testing::TestParamInfo<RuleCase> &info) { return info.param.pszName; });

// The toolbar and the context menu offer the same eight commands, in the order and
// with the separators of their resources, and with the status texts and tooltips
// of the string table.
TEST(ExplorerCommands, ToolbarAndMenuShareTheCommands)
{
    CTestWindow window;
    QStringList toolbar;
    for (QAction *pAction : window.Pane().ToolBar()->actions())
        toolbar << (pAction->isSeparator() ? QStringLiteral("|") : pAction->toolTip());
    EXPECT_EQ(toolbar.join(u' '),
              "Add Sever Add Tunnel | Delete | Edit MoveUp MoveDown | Connect Disconnect");

    QStringList menu;
    for (QAction *pAction : window.Pane().ContextMenu()->actions())
        menu << (pAction->isSeparator() ? QStringLiteral("|") : pAction->text());
    EXPECT_EQ(menu.join(u','), "Add SSH Server,Add SSH Tunnel,|,Delete,|,Edit,Move Up,"
                               "Move Down,|,Connect,Disconnect");
    EXPECT_EQ(window.Pane().ContextMenu()->title(), "Explorer");
    EXPECT_EQ(window.Pane().Action(ID_CONNECT)->statusTip(), "Activate Selected Item");
    EXPECT_EQ(window.Pane().Action(ID_ADD_SERVER)->statusTip(), "Add SSH Server");
    for (const int nId : kIds)
        EXPECT_FALSE(window.Pane().Action(nId)->icon().isNull()) << nId;
}

} // namespace
