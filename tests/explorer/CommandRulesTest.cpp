#include "ExplorerTestSupport.h"

#include "explorer/DataViewToolBar.h"
#include "explorer/ViewTree.h"
#include "resources/Resource.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <string>

namespace {

// The tree the pane shows:
//   Internet
//     S1 alice@one:22
//       T1 L8080:web:80
//       C1 L2222:bob@two:22
//         T2 D1080
//       T3 L9090:web:80
//     S2 carol@three:22
enum Entry
{
    NONE,
    INTERNET,
    S1,
    T1,
    C1,
    T3
};

// Commands in id order, as a string of eight letters or dots: S add server, T add
// tunnel, D delete, E edit, u move up, d move down, C connect, X disconnect.
constexpr int kIds[] = {ID_ADD_SERVER, ID_ADD_TUNNEL, ID_DELETE_ITEM, ID_EDIT_ITEM,
                        ID_MOVE_UP,    ID_MOVE_DOWN,  ID_CONNECT,     ID_DISCONNECT};
constexpr char kLetters[] = "STDEudCX";

class CommandRules : public testing::Test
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
        case T3:
            return window.Child(2, pS1);
        default:
            return nullptr;
        }
    }

    // Selects the entry (NONE: nothing) and refreshes the tree as the window's
    // timer does; returns what the toolbar and the menu offer, from the actions
    // they share, each of which must agree with the pane's own answer.
    std::string OfferedFor(Entry entry)
    {
        if (entry == NONE)
            window.Pane().Tree()->setCurrentItem(nullptr);
        else
            window.Select(Find(entry));
        QCoreApplication::processEvents();
        std::string str;
        for (int i = 0; i < 8; ++i) {
            const bool bEnabled = window.Pane().Action(kIds[i])->isEnabled();
            EXPECT_EQ(bEnabled, window.Pane().IsCommandEnabled(kIds[i])) << kIds[i];
            str += bEnabled ? kLetters[i] : '.';
        }
        return str;
    }

    CTestWindow window;
};

// A command is offered when the selected entry is of a kind it applies to and the
// model's predicate allows it (the predicates have their table in the model's
// tests). The kinds and one change of state show which predicate each command
// follows, and that a refresh brings a state change to the actions.
TEST_F(CommandRules, ActionsFollowTheSelectedKindAndTheModel)
{
    EXPECT_EQ(OfferedFor(NONE), "........");
    EXPECT_EQ(OfferedFor(INTERNET), "S.....CX");
    EXPECT_EQ(OfferedFor(S1), "STDE.dC.");
    EXPECT_EQ(OfferedFor(T1), "..DE.d..");
    EXPECT_EQ(OfferedFor(C1), "STDEud..");
    EXPECT_EQ(OfferedFor(T3), "..DEu...");

    // The state changes behind the pane's back, as the workers change it.
    Find(S1)->SetState(ST_CONNECTED);
    EXPECT_EQ(OfferedFor(S1), ".......X");
    EXPECT_EQ(OfferedFor(C1), "......C.");
    EXPECT_EQ(OfferedFor(T1), "........");
}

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
