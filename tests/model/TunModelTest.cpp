#include "model/TunModel.h"
#include "model/SessionInterfaces.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Records what the model does to sessions and windows, in order.
std::vector<std::string> g_events;

class FakeSession : public CSessionBase
{
public:
    explicit FakeSession(std::string name) : m_name(std::move(name)) {}
    ~FakeSession() override { g_events.push_back("session " + m_name); }
    void Abandon() override { g_events.push_back("abandon " + m_name); }

private:
    std::string m_name;
};

class FakeWindow : public CSessionWindow
{
public:
    explicit FakeWindow(std::string name) : m_name(std::move(name)) {}
    void CloseSessionWindow() override { g_events.push_back("window " + m_name); }
    void HideSessionWindow() override { g_events.push_back("hide " + m_name); }
    void SetSessionTitle(const QString &) override {}
    CStdOut *GetStdOut() override { return nullptr; }

private:
    std::string m_name;
};

CTunFields Server(const char *host)
{
    return {TUN_SERVER, "user", host, 22, 0, FWD_LOCAL, 1};
}
CTunFields Chained(const char *host)
{
    return {TUN_CHAINED, "user", host, 22, 2200, FWD_LOCAL, 1};
}
CTunFields Tunnel(uint32_t port)
{
    return {TUN_TUNNEL, "", "web", 80, port, FWD_LOCAL, 1};
}

// Internet
//   s1 (t1, c1 (t2), t3)
//   s2
struct SmallTree : testing::Test
{
    void SetUp() override
    {
        g_events.clear();
        internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
        s1 = model.Add(Server("s1"), internet);
        t1 = model.Add(Tunnel(1), s1);
        c1 = model.Add(Chained("c1"), s1);
        t2 = model.Add(Tunnel(2), c1);
        t3 = model.Add(Tunnel(3), s1);
        s2 = model.Add(Server("s2"), internet);
        for (auto [p, name] : {std::pair{s1, "s1"}, {c1, "c1"}, {s2, "s2"}}) {
            p->pSession = std::make_unique<FakeSession>(name);
            windows.push_back(std::make_unique<FakeWindow>(name));
            p->pSessionWnd = windows.back().get();
        }
    }

    std::vector<std::unique_ptr<FakeWindow>> windows;
    CTunModel model;
    _TUNDATA *internet, *s1, *t1, *c1, *t2, *t3, *s2;
};

TEST(TunModelAdd, FirstAddCreatesRootAndNewServersStartDisconnected)
{
    CTunModel model;
    EXPECT_FALSE(model.IsAllIdle(nullptr)); // empty model
    EXPECT_FALSE(model.CanConnect(nullptr));
    EXPECT_EQ(model.Remove(nullptr), 0);

    _TUNDATA *internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
    ASSERT_NE(model.m_pRoot, nullptr);
    EXPECT_EQ(model.m_pRoot->nType, TUN_ROOT);
    EXPECT_EQ(model.m_pRoot->bLocalhostOnly, 1);
    EXPECT_EQ(internet->pParent, model.m_pRoot);
    EXPECT_TRUE(model.m_bModified);
    EXPECT_EQ(internet->GetState(), ST_IDLE);

    _TUNDATA *server = model.Add(Server("h"), internet);
    _TUNDATA *tunnel = model.Add(Tunnel(8080), server);
    EXPECT_EQ(server->GetState(), ST_DISCONNECTED);
    EXPECT_EQ(tunnel->GetState(), ST_IDLE);
    EXPECT_EQ(tunnel->nTunnelPort.load(), 8080u);
    EXPECT_TRUE(model.IsAllIdle(nullptr));

    model.m_bModified = false;
    EXPECT_EQ(model.Remove(nullptr), 1);
    EXPECT_EQ(model.m_pRoot, nullptr);
    EXPECT_TRUE(model.m_bModified);
}

TEST(TunDataState, SetStateKeepsFlagsAndFlagsChangeAlone)
{
    _TUNDATA data;
    data.SetFlags(TUNF_AUTOPORT | TUNF_TEXTSTALE);
    data.SetState(ST_BUSY);
    EXPECT_EQ(data.dwState.load(), TUNF_AUTOPORT | TUNF_TEXTSTALE | ST_BUSY);
    data.SetState(ST_CONNECTED);
    EXPECT_EQ(data.dwState.load(), TUNF_AUTOPORT | TUNF_TEXTSTALE | ST_CONNECTED);
    data.ClearFlags(TUNF_TEXTSTALE);
    EXPECT_EQ(data.dwState.load(), TUNF_AUTOPORT | ST_CONNECTED);
    EXPECT_EQ(data.GetState(), ST_CONNECTED);
}

TEST_F(SmallTree, RemoveDestroysSessionBeforeWindowForWholeSubtree)
{
    model.Remove(s1);
    const std::vector<std::string> expected = {"session s1", "window s1", "session c1",
                                               "window c1"};
    EXPECT_EQ(g_events, expected);
    ASSERT_EQ(internet->aChildren.size(), 1u);
    EXPECT_EQ(internet->aChildren[0], s2);
}

TEST_F(SmallTree, RemoveRootEndsEverySession)
{
    model.Remove(nullptr);
    EXPECT_EQ(model.m_pRoot, nullptr);
    EXPECT_EQ(g_events.size(), 6u);
}

// The entries of the small tree that a predicate case looks at; ROOT is the
// hidden root, which the predicates take as a null pointer.
enum Entry
{
    ROOT,
    INTERNET,
    S1,
    T1,
    C1,
    T2,
    T3,
    S2
};

// The verdicts, in this order, as letters or dots: E editable, u can move up,
// d can move down, C can connect, X can disconnect, I all idle (the entry and
// everything below it).
constexpr char kVerdictLetters[] = "EudCXI";

// One state of the tree (the Internet node, s1, c1 and s2; tunnels stay idle) and
// the verdicts on one entry.
struct PredicateCase
{
    const char *pszName;
    Entry entry;
    uint32_t nInternet;
    uint32_t nS1;
    uint32_t nC1;
    uint32_t nS2;
    const char *pszVerdicts;
};

void PrintTo(const PredicateCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class PredicateTable : public SmallTree, public testing::WithParamInterface<PredicateCase>
{
protected:
    _TUNDATA *Find(Entry entry) const
    {
        switch (entry) {
        case INTERNET:
            return internet;
        case S1:
            return s1;
        case T1:
            return t1;
        case C1:
            return c1;
        case T2:
            return t2;
        case T3:
            return t3;
        case S2:
            return s2;
        default:
            return nullptr;
        }
    }

    std::string Verdicts(const _TUNDATA *p) const
    {
        const bool aVerdicts[] = {model.IsEditable(p), model.CanMoveUp(p),     model.CanMoveDown(p),
                                  model.CanConnect(p), model.CanDisconnect(p), model.IsAllIdle(p)};
        std::string str;
        for (size_t i = 0; i < std::size(aVerdicts); ++i)
            str += aVerdicts[i] ? kVerdictLetters[i] : '.';
        return str;
    }
};

TEST_P(PredicateTable, VerdictsFollowTheKindThePlaceAndTheStates)
{
    const PredicateCase &row = GetParam();
    internet->SetState(row.nInternet);
    s1->SetState(row.nS1);
    c1->SetState(row.nC1);
    s2->SetState(row.nS2);
    EXPECT_EQ(Verdicts(Find(row.entry)), row.pszVerdicts);
}

constexpr uint32_t I = ST_IDLE, D = ST_DISCONNECTED, K = ST_CONNECTED, F = ST_FAILED, B = ST_BUSY,
                   W = ST_WAITING;

INSTANTIATE_TEST_SUITE_P(
    Model, PredicateTable,
    testing::Values(
        // Everything disconnected: every entry is editable; an entry moves only
        // among its siblings, so an only child moves neither way.
        PredicateCase{"FirstTunnel", T1, I, D, D, D, "E.d..I"},
        PredicateCase{"ChainedServerBetweenTunnels", C1, I, D, D, D, "Eud..I"},
        PredicateCase{"LastTunnel", T3, I, D, D, D, "Eu...I"},
        PredicateCase{"OnlyTunnelOfChainedServer", T2, I, D, D, D, "E....I"},
        PredicateCase{"InternetNode", INTERNET, I, D, D, D, "E..CXI"},
        PredicateCase{"HiddenRoot", ROOT, I, D, D, D, ".....I"},
        PredicateCase{"DisconnectedFirstServer", S1, I, D, D, D, "E.dC.I"},
        PredicateCase{"DisconnectedLastServer", S2, I, D, D, D, "Eu.C.I"},
        PredicateCase{"FailedServerCanConnectAgain", S1, I, F, D, D, "E.dC.I"},
        PredicateCase{"BusyServer", S1, I, B, D, D, "..d..."},
        // A connected server and everything below it are not editable; its
        // chained servers may connect, also after they failed.
        PredicateCase{"ConnectedServer", S1, I, K, D, D, "..d.X."},
        PredicateCase{"TunnelOfConnectedServer", T1, I, K, D, D, "..d..I"},
        PredicateCase{"LastTunnelOfConnectedServer", T3, I, K, D, D, ".u...I"},
        PredicateCase{"TunnelOfChainedUnderConnected", T2, I, K, D, D, ".....I"},
        PredicateCase{"ChainedUnderConnectedParent", C1, I, K, D, D, ".udC.I"},
        PredicateCase{"FailedChainedUnderConnectedParent", C1, I, K, F, D, ".udC.I"},
        PredicateCase{"ConnectedChainedServer", C1, I, K, K, D, ".ud.X."},
        PredicateCase{"OtherServerWhileOneConnected", S2, I, K, D, D, "Eu.C.I"},
        PredicateCase{"InternetWithOneServerConnected", INTERNET, I, K, D, D, "E..CX."},
        // A chained server under a disconnected or failed parent cannot connect.
        PredicateCase{"ChainedUnderFailedParent", C1, I, F, D, D, "Eud..I"},
        PredicateCase{"TunnelOfChainedUnderFailed", T2, I, F, D, D, "E....I"},
        // A server waiting for its next reconnect runs no client: the user may
        // connect it now, or disconnect it, which ends the waiting, and may edit
        // it (the next try takes what changed). Its chained servers wait with it.
        PredicateCase{"WaitingServer", S1, I, W, W, D, "E.dCXI"},
        PredicateCase{"ChainedServerWaitingWithItsServer", C1, I, W, W, D, "Eud.XI"},
        PredicateCase{"TunnelOfChainedUnderWaiting", T2, I, W, D, D, "E....I"},
        PredicateCase{"TunnelOfChainedUnderBusy", T2, I, B, D, D, ".....I"},
        // While connect-all runs the Internet node is busy: nothing is editable
        // and no single server connects.
        PredicateCase{"InternetWhileConnectAllRuns", INTERNET, B, F, W, D, "......"},
        PredicateCase{"FailedServerWhileConnectAllRuns", S1, B, F, W, D, "..d..I"},
        PredicateCase{"ServerWhileConnectAllRuns", S2, B, D, D, D, ".u...I"},
        PredicateCase{"TunnelWhileConnectAllRuns", T1, B, D, D, D, "..d..I"},
        // All idle looks at the whole subtree; a failed or waiting server runs no
        // client, a connected or busy one does.
        PredicateCase{"TreeWithAFailedServer", ROOT, I, D, D, F, ".....I"},
        PredicateCase{"TreeWithAWaitingServer", ROOT, I, D, D, W, ".....I"},
        PredicateCase{"TreeWithAConnectedServerDeepDown", ROOT, I, D, K, W, "......"},
        PredicateCase{"ServerAboveAConnectedOne", S1, I, D, K, W, "E.dC.."},
        PredicateCase{"WaitingServerBesideAConnectedOne", S2, I, D, K, W, "Eu.CXI"},
        PredicateCase{"InternetAboveABusyServer", INTERNET, I, D, D, B, "E..CX."},
        PredicateCase{"ServerBesideABusyOne", S1, I, D, D, B, "E.dC.I"}),
    [](const testing::TestParamInfo<PredicateCase> &info) { return info.param.pszName; });

} // namespace

namespace {

TEST_F(SmallTree, MoveSwapsWithTheNeighbourAndRefusesAtTheEnds)
{
    model.m_bModified = false;
    EXPECT_FALSE(model.Move(t1, -1));
    EXPECT_FALSE(model.m_bModified);
    EXPECT_TRUE(model.Move(t1, 1));
    EXPECT_EQ(s1->aChildren, (std::vector<_TUNDATA *>{c1, t1, t3}));
    EXPECT_TRUE(model.Move(t3, -1));
    EXPECT_EQ(model.Children(s1), (std::vector<_TUNDATA *>{c1, t3, t1}));
    EXPECT_FALSE(model.Move(t1, 1));
    EXPECT_TRUE(model.m_bModified);
    EXPECT_FALSE(model.Move(internet, 1)); // the Internet node is an only child
}

} // namespace

namespace {

TEST_F(SmallTree, AdoptReplacesTheTreeAndEndsTheOldSessions)
{
    CTunModel loaded;
    _TUNDATA *other = loaded.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
    loaded.Add({TUN_SERVER, "x", "y", 1, 0, 0, 1}, other);
    loaded.m_bModified = false;
    model.Adopt(loaded);
    EXPECT_EQ(g_events.size(), 6u); // three sessions and three windows ended
    EXPECT_EQ(loaded.m_pRoot, nullptr);
    ASSERT_NE(model.m_pRoot, nullptr);
    EXPECT_EQ(model.m_pRoot->aChildren.front(), other);
    EXPECT_FALSE(model.m_bModified);
}

} // namespace

namespace {

TEST_F(SmallTree, RemovedRecordsOutliveRunningJobs)
{
    bool bJobsRunning = true;
    model.SetJobsRunning([&] { return bJobsRunning; });
    model.Remove(s1);
    // Out of the tree at once, its sessions abandoned and windows hidden...
    EXPECT_EQ(internet->aChildren, (std::vector<_TUNDATA *>{s2}));
    const std::vector<std::string> hidden = {"abandon s1", "hide s1", "abandon c1", "hide c1"};
    EXPECT_EQ(g_events, hidden);
    // ...but a job that still holds it may read and write it.
    EXPECT_EQ(model.CollectRetired(), 1u);
    t2->SetState(ST_IDLE);
    EXPECT_EQ(CTunModel::GetText(c1), "L2200:user@c1:22");

    g_events.clear();
    bJobsRunning = false;
    EXPECT_EQ(model.CollectRetired(), 0u);
    const std::vector<std::string> freed = {"session s1", "window s1", "session c1", "window c1"};
    EXPECT_EQ(g_events, freed);
}

TEST_F(SmallTree, DestroyingTheModelFreesWhatIsRetired)
{
    {
        CTunModel other;
        _TUNDATA *node = other.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
        _TUNDATA *server = other.Add(Server("x"), node);
        server->pSession = std::make_unique<FakeSession>("x");
        other.SetJobsRunning([] { return true; });
        other.Remove(server);
        g_events.clear();
    }
    EXPECT_EQ(g_events, std::vector<std::string>{"session x"});
}

} // namespace

namespace {

TEST_F(SmallTree, ServersBelowAreInTreeOrderWithoutTunnels)
{
    EXPECT_EQ(CTunModel::ServersBelow(internet), (std::vector<_TUNDATA *>{s1, c1, s2}));
    EXPECT_EQ(CTunModel::ServersBelow(s1), (std::vector<_TUNDATA *>{c1}));
    EXPECT_TRUE(CTunModel::ServersBelow(t1).empty());
}

} // namespace
