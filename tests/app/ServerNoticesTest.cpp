// What the desktop's notification server receives for a sequence of server
// events at given times: repeats of one kind merge into one bubble within the
// quiet time, but a "gave up", a "waits for you" and a drop after a told return
// are never swallowed. The events come from a real session host, the
// notifications go through a real notifier to a stand-in notification server on
// a private bus.
#include "app/ServerNotices.h"
#include "app/DesktopNotifier.h"
#include "engine/SessionHost.h"
#include "model/TunModel.h"
#include "support/NotificationServerStandIn.h"
#include "support/PrivateSystemBus.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using EEvent = CSessionHost::EServerEvent;

// The rows written with kQuiet follow the limit of CServerNotices, while rows with plain numbers
// rely on its size: two GaveUp events 20000 ms apart count as one kind within the quiet time, so
// it must stay above 20000.
constexpr qint64 kQuiet = CServerNotices::kQuietMs;
// Nothing reaches the desktop.
constexpr const char *kNotTold = nullptr;
// A bubble of its own, taking no other's place.
constexpr int kNewBubble = -1;

// When pszSummary is kNotTold the test stops before it looks at nReplacesStep, so the 0 in those
// rows means nothing.
struct NoticeStep
{
    // Counted from the start of the case; the test adds a fixed base before it sets the clock.
    qint64 nAtMs;
    int nServer; // 0 or 1
    EEvent event;
    const char *pszSummary; // kNotTold, or what the bubble says
    // An index into aSteps of the same case. It must point to an earlier step that was told, or
    // the test fails on the lookup rather than on the comparison.
    int nReplacesStep;      // kNewBubble, or the step whose bubble this one replaces
};

struct NoticeCase
{
    const char *pszName;
    bool bEnabled;
    std::vector<NoticeStep> aSteps;
};

// GoogleTest finds this by argument lookup and prints the row's name in failure messages; without
// it the raw bytes of the struct would appear.
void PrintTo(const NoticeCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

constexpr const char *kLost = "Connection lost";
constexpr const char *kBack = "Connected again";
constexpr const char *kWaits = "Login waits for you";
constexpr const char *kGaveUp = "Reconnect gave up";

// Compare the second and third rows. Without a return in between, the drop at 5000 sends nothing
// and the return at 6000 replaces the bubble of step 0. With a told return at 2000, the drop at
// 5000 is sent and replaces step 1, and the next return replaces step 2. Rows at exactly kQuiet
// fix the border: a repeat at that distance is already a new bubble.
const NoticeCase kNoticeCases[] = {
    {"DropIsTold", true, {{0, 0, EEvent::Dropped, kLost, kNewBubble}}},
    {"DropAgainWithinQuietTimeIsMerged",
     true,
     {{0, 0, EEvent::Dropped, kLost, kNewBubble},
      {5000, 0, EEvent::Dropped, kNotTold, 0},
      {6000, 0, EEvent::Back, kBack, 0}}},
    {"DropAfterToldReturnIsTold",
     true,
     {{0, 0, EEvent::Dropped, kLost, kNewBubble},
      {2000, 0, EEvent::Back, kBack, 0},
      {5000, 0, EEvent::Dropped, kLost, 1},
      {6000, 0, EEvent::Back, kBack, 2}}},
    {"DropLongAfterReturnIsNew",
     true,
     {{0, 0, EEvent::Dropped, kLost, kNewBubble},
      {1000, 0, EEvent::Back, kBack, 0},
      {1000 + kQuiet, 0, EEvent::Dropped, kLost, kNewBubble}}},
    {"DropAfterQuietTimeWithoutReturnIsNew",
     true,
     {{0, 0, EEvent::Dropped, kLost, kNewBubble},
      {kQuiet, 0, EEvent::Dropped, kLost, kNewBubble},
      {kQuiet + 1000, 0, EEvent::Back, kBack, 1}}},
    {"ReturnLongAfterDropStillTakesItsPlace",
     true,
     {{0, 0, EEvent::Dropped, kLost, kNewBubble}, {10 * kQuiet, 0, EEvent::Back, kBack, 0}}},
    {"ReturnOfUntoldDropIsNotTold", true, {{0, 0, EEvent::Back, kNotTold, 0}}},
    {"GaveUpRightAfterDropIsTold",
     true,
     {{0, 0, EEvent::Dropped, kLost, kNewBubble}, {3000, 0, EEvent::GaveUp, kGaveUp, kNewBubble}}},
    {"LoginWaitsRightAfterDropIsTold",
     true,
     {{0, 0, EEvent::Dropped, kLost, kNewBubble},
      {3000, 0, EEvent::LoginWaits, kWaits, kNewBubble},
      {4000, 0, EEvent::Back, kBack, 0}}},
    {"LoginWaitsTwiceWithinQuietTimeTakesOnePlace",
     true,
     {{0, 0, EEvent::LoginWaits, kWaits, kNewBubble}, {10000, 0, EEvent::LoginWaits, kWaits, 0}}},
    {"LoginWaitsAfterQuietTimeIsNew",
     true,
     {{0, 0, EEvent::LoginWaits, kWaits, kNewBubble},
      {kQuiet, 0, EEvent::LoginWaits, kWaits, kNewBubble}}},
    {"GaveUpTwiceWithinQuietTimeTakesOnePlace",
     true,
     {{0, 0, EEvent::GaveUp, kGaveUp, kNewBubble}, {20000, 0, EEvent::GaveUp, kGaveUp, 0}}},
    {"ServersAreToldApart",
     true,
     {{0, 0, EEvent::Dropped, kLost, kNewBubble},
      {1000, 1, EEvent::Dropped, kLost, kNewBubble},
      {2000, 1, EEvent::Back, kBack, 1},
      {3000, 0, EEvent::Back, kBack, 0}}},
    {"TurnedOffTellsNothing",
     false,
     {{0, 0, EEvent::Dropped, kNotTold, 0},
      {1000, 0, EEvent::LoginWaits, kNotTold, 0},
      {2000, 0, EEvent::GaveUp, kNotTold, 0},
      {3000, 0, EEvent::Back, kNotTold, 0}}},
};

class ServerNoticesTest : public testing::TestWithParam<NoticeCase>
{
protected:
    void SetUp() override
    {
        // A skip here ends SetUp but TearDown still runs, so TearDown has to cope with the two
        // pointers being null.
        if (const std::string strWhy = CPrivateSystemBus::Unavailable(); !strWhy.empty())
            GTEST_SKIP() << strWhy;
        std::string strWhy;
        ASSERT_TRUE(m_bus.Start(&strWhy)) << strWhy;
        ASSERT_TRUE(m_server.Start(m_bus.Address(), &strWhy)) << strWhy;
        m_pNotifier = std::make_unique<CDesktopNotifier>(QDBusConnection::connectToBus(
            QString::fromStdString(m_bus.Address()), m_strConnection));
        // connectToBus returns an object even when the connection failed, so the connection is
        // looked up again by its name and checked before a test relies on it.
        ASSERT_TRUE(QDBusConnection(m_strConnection).isConnected());
        _TUNDATA *pInternet = m_model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
        // The order matters: NoticeStep::nServer indexes this list, so 0 is alpha and 1 is beta.
        for (const char *pszHost : {"alpha", "beta"})
            m_aServers.push_back(m_model.Add({TUN_SERVER, "u", pszHost, 22, 0, 0, 1}, pInternet));
        m_pNotices = std::make_unique<CServerNotices>(m_host, *m_pNotifier);
        // The notices read the time from m_nNowMs, which lets a case cross the quiet time without
        // waiting for it.
        m_pNotices->SetClock([this] { return m_nNowMs; });
    }
    void TearDown() override
    {
        // The notices were built on a reference to the notifier, so they go first; the notifier
        // goes before the named connection it was given is closed.
        m_pNotices.reset();
        m_pNotifier.reset();
        QDBusConnection::disconnectFromBus(m_strConnection);
    }

    // Sends a marker of its own after whatever the notices sent, and waits for
    // its answer: the stand-in answers in order, so every earlier notification
    // has then been received and answered. Returns what came before the marker.
    std::vector<CNotificationServerStandIn::Call> TakeCalls()
    {
        static const QString strMarker = QStringLiteral("test marker");
        bool bAnswered = false;
        // The marker must go through the same notifier as the notices, because only messages on
        // one connection are sure to arrive in the order they were sent.
        m_pNotifier->Notify(strMarker, QString(), 0, [&bAnswered](uint) { bAnswered = true; });
        EXPECT_TRUE(QTest::qWaitFor([&bAnswered] { return bAnswered; }, 10000))
            << "the stand-in did not answer";
        std::vector<CNotificationServerStandIn::Call> aCalls;
        const auto &aAll = m_server.Calls();
        for (size_t i = m_nSeen; i < aAll.size(); ++i) {
            if (aAll[i].strSummary != strMarker)
                aCalls.push_back(aAll[i]);
        }
        // The count includes the marker, so the next call starts behind it and sees only what its
        // own step caused.
        m_nSeen = aAll.size();
        return aCalls;
    }

    CPrivateSystemBus m_bus;
    CNotificationServerStandIn m_server;
    const QString m_strConnection = QStringLiteral("velmora-test-notices");
    CTunModel m_model;
    std::vector<_TUNDATA *> m_aServers;
    CSessionHost m_host{m_model};
    std::unique_ptr<CDesktopNotifier> m_pNotifier;
    std::unique_ptr<CServerNotices> m_pNotices;
    qint64 m_nNowMs = 0;
    // The number of entries in m_server.Calls() that earlier TakeCalls() runs have already
    // handled.
    size_t m_nSeen = 0;
};

TEST_P(ServerNoticesTest, DesktopReceives)
{
    const NoticeCase &row = GetParam();
    m_pNotices->SetEnabled(row.bEnabled);
    // The bubble id each step's notification got (0: none told).
    std::vector<uint> aIds;
    for (size_t nStep = 0; nStep < row.aSteps.size(); ++nStep) {
        const NoticeStep &step = row.aSteps[nStep];
        SCOPED_TRACE(testing::Message() << "step " << nStep);
        _TUNDATA *pServer = m_aServers.at(step.nServer);
        // The base keeps the first event away from time 0, where it could not be told from a
        // timestamp that was never set. A step at 5000 runs at 5005000.
        m_nNowMs = 5000000 + step.nAtMs;
        Q_EMIT m_host.ServerEvent(pServer, step.event);
        const std::vector<CNotificationServerStandIn::Call> aCalls = TakeCalls();
        if (!step.pszSummary) {
            // The message is evaluated only when the check fails, and then the list has a first
            // element, so front() is never called on an empty one.
            EXPECT_TRUE(aCalls.empty()) << aCalls.front().strSummary.toStdString();
            // A step that was not told still needs an entry, so that aIds stays indexed by step
            // number.
            aIds.push_back(0);
            continue;
        }
        ASSERT_EQ(aCalls.size(), 1u);
        const CNotificationServerStandIn::Call &call = aCalls.front();
        EXPECT_EQ(call.strApp, "Velmora");
        EXPECT_EQ(call.strSummary, step.pszSummary);
        EXPECT_TRUE(call.strBody.contains(CTunModel::GetText(pServer)))
            << call.strBody.toStdString();
        if (step.nReplacesStep == kNewBubble) {
            // In the desktop notification protocol a replaces id of 0 asks for a new bubble.
            EXPECT_EQ(call.nReplaces, 0u) << "a bubble of its own";
        } else {
            ASSERT_LT(static_cast<size_t>(step.nReplacesStep), aIds.size());
            // Without this check, a row naming an untold step would compare with 0 and accept a
            // new bubble as a replacement.
            ASSERT_NE(aIds[step.nReplacesStep], 0u);
            EXPECT_EQ(call.nReplaces, aIds[step.nReplacesStep])
                << "in the place of step " << step.nReplacesStep;
        }
        aIds.push_back(call.nId);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ServerNoticesTest, testing::ValuesIn(kNoticeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
