#include "model/TunModel.h"
#include "model/SessionInterfaces.h"

#include <gtest/gtest.h>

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

_TUNFIELDS Server(const char *host)
{
    return {TUN_SERVER, "user", host, 22, 0, FWD_LOCAL, 1};
}
_TUNFIELDS Chained(const char *host)
{
    return {TUN_CHAINED, "user", host, 22, 2200, FWD_LOCAL, 1};
}
_TUNFIELDS Tunnel(uint32_t port)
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

TEST_F(SmallTree, MovePredicatesAtTheEnds)
{
    EXPECT_FALSE(model.CanMoveUp(t1));
    EXPECT_TRUE(model.CanMoveDown(t1));
    EXPECT_TRUE(model.CanMoveUp(c1));
    EXPECT_TRUE(model.CanMoveDown(c1));
    EXPECT_TRUE(model.CanMoveUp(t3));
    EXPECT_FALSE(model.CanMoveDown(t3));
    // An only child can move neither way; the root has no parent.
    EXPECT_FALSE(model.CanMoveUp(t2));
    EXPECT_FALSE(model.CanMoveDown(t2));
    EXPECT_FALSE(model.CanMoveUp(internet));
    EXPECT_FALSE(model.CanMoveDown(nullptr));
}

TEST_F(SmallTree, ConnectAndDisconnectRules)
{
    EXPECT_TRUE(model.CanConnect(internet));
    EXPECT_TRUE(model.CanDisconnect(internet));
    EXPECT_TRUE(model.CanConnect(s1));
    EXPECT_FALSE(model.CanDisconnect(s1));
    // A chained server under a disconnected parent cannot connect.
    EXPECT_FALSE(model.CanConnect(c1));
    EXPECT_FALSE(model.CanConnect(t1));
    EXPECT_FALSE(model.CanDisconnect(t1));
    EXPECT_FALSE(model.CanConnect(nullptr)); // the root

    s1->SetState(ST_CONNECTED);
    EXPECT_FALSE(model.CanConnect(s1));
    EXPECT_TRUE(model.CanDisconnect(s1));
    EXPECT_TRUE(model.CanConnect(c1));
    c1->SetState(ST_FAILED);
    EXPECT_TRUE(model.CanConnect(c1));
    c1->SetState(ST_CONNECTED);
    EXPECT_TRUE(model.CanDisconnect(c1));

    // A server waiting for its next reconnect runs no client: the user may
    // connect it now, or disconnect it, which ends the waiting. Its chained
    // servers wait with it.
    s1->SetState(ST_WAITING);
    c1->SetState(ST_WAITING);
    EXPECT_TRUE(model.CanConnect(s1));
    EXPECT_TRUE(model.CanDisconnect(s1));
    EXPECT_FALSE(model.CanConnect(c1));
    EXPECT_TRUE(model.CanDisconnect(c1));

    // While connect-all runs the Internet node is busy: no single server connects.
    s1->SetState(ST_FAILED);
    internet->SetState(ST_BUSY);
    EXPECT_FALSE(model.CanConnect(internet));
    EXPECT_FALSE(model.CanDisconnect(internet));
    EXPECT_FALSE(model.CanConnect(s1));
    EXPECT_FALSE(model.CanConnect(s2));
}

TEST_F(SmallTree, EditableOnlyUnderAnIdleUnconnectedServer)
{
    for (_TUNDATA *p : {internet, s1, t1, c1, t2, t3, s2})
        EXPECT_TRUE(model.IsEditable(p)) << qPrintable(CTunModel::GetText(p));
    EXPECT_FALSE(model.IsEditable(nullptr)); // the root

    s1->SetState(ST_CONNECTED);
    for (_TUNDATA *p : {s1, t1, c1, t2, t3})
        EXPECT_FALSE(model.IsEditable(p)) << qPrintable(CTunModel::GetText(p));
    EXPECT_TRUE(model.IsEditable(s2));

    s1->SetState(ST_FAILED);
    EXPECT_TRUE(model.IsEditable(t2));
    s1->SetState(ST_WAITING); // the next try takes what the user changed
    EXPECT_TRUE(model.IsEditable(t2));
    s1->SetState(ST_BUSY);
    EXPECT_FALSE(model.IsEditable(t2));

    s1->SetState(ST_DISCONNECTED);
    internet->SetState(ST_BUSY);
    EXPECT_FALSE(model.IsEditable(internet));
    EXPECT_FALSE(model.IsEditable(s2));
    EXPECT_FALSE(model.IsEditable(t1));
}

TEST_F(SmallTree, AllIdleLooksAtTheWholeSubtree)
{
    EXPECT_TRUE(model.IsAllIdle(nullptr));
    s2->SetState(ST_FAILED);
    EXPECT_TRUE(model.IsAllIdle(nullptr));
    s2->SetState(ST_WAITING); // no client runs while it waits
    EXPECT_TRUE(model.IsAllIdle(nullptr));
    c1->SetState(ST_CONNECTED); // deep in the tree
    EXPECT_FALSE(model.IsAllIdle(nullptr));
    EXPECT_FALSE(model.IsAllIdle(s1));
    EXPECT_TRUE(model.IsAllIdle(s2));
    c1->SetState(ST_DISCONNECTED);
    s2->SetState(ST_BUSY);
    EXPECT_FALSE(model.IsAllIdle(internet));
    EXPECT_TRUE(model.IsAllIdle(s1));
}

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
