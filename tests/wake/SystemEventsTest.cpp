#include "engine/SystemEvents.h"
#include "support/PrivateSystemBus.h"
#include "support/SystemServicesStandIn.h"
#include "wake/ScopedBusAddress.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

const char *const RESUMED = "the system resumed from sleep";
const char *const CONNECTED = "the network is connected";
// Bounds every wait for a signal; a healthy run needs a fraction of it.
const int WAIT_MS = 20000;

// A private system bus with logind and NetworkManager played by the owner, and
// a second connection on the same bus that owns neither name.
class SystemEventsBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string strWhy = CPrivateSystemBus::Unavailable(); !strWhy.empty())
            GTEST_SKIP() << strWhy;
        std::string strWhy;
        ASSERT_TRUE(m_bus.Start(&strWhy)) << strWhy;
        m_address.emplace(m_bus.Address());
        ASSERT_TRUE(m_owner.Connect(m_bus.Address(), &strWhy)) << strWhy;
        ASSERT_TRUE(m_owner.OwnNames(&strWhy)) << strWhy;
        ASSERT_TRUE(m_impostor.Connect(m_bus.Address(), &strWhy)) << strWhy;
    }

    CPrivateSystemBus m_bus;
    std::optional<CScopedBusAddress> m_address;
    CSystemServicesStandIn m_owner;
    CSystemServicesStandIn m_impostor;
};

std::vector<std::string> Heard(const QSignalSpy &spy)
{
    std::vector<std::string> aWhat;
    for (const QList<QVariant> &args : spy)
        aWhat.push_back(args.at(0).toString().toStdString());
    return aWhat;
}

struct CStep
{
    bool bImpostor; // sent by the connection that owns neither name
    const char *pszLine;
};

struct CSequenceCase
{
    const char *pszName;
    std::vector<CStep> aSteps;
    std::vector<std::string> aExpected;
};

void PrintTo(const CSequenceCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SystemEventsSequence : public SystemEventsBus,
                             public ::testing::WithParamInterface<CSequenceCase>
{
};

// Sends the row's signals, then a resume from the owner as an end mark. One
// connection's signals reach the subscriber in the order the bus routed them,
// and each send returns once routed, so when the mark arrives every earlier
// signal has been handled: the heard list is complete without a timed pause.
TEST_P(SystemEventsSequence, WakesExactlyForTheRealOwnersChanges)
{
    CSystemEvents events;
    QSignalSpy spy(&events, &CSystemEvents::WokeUp);
    QString strReason;
    ASSERT_TRUE(events.Start(&strReason)) << strReason.toStdString();

    std::string strWhy;
    for (const CStep &step : GetParam().aSteps)
        ASSERT_TRUE((step.bImpostor ? m_impostor : m_owner).SendLine(step.pszLine, &strWhy))
            << step.pszLine << ": " << strWhy;
    ASSERT_TRUE(m_owner.SendPrepareForSleep(false, &strWhy)) << strWhy;

    std::vector<std::string> aExpected = GetParam().aExpected;
    aExpected.push_back(RESUMED);
    EXPECT_TRUE(QTest::qWaitFor([&] { return size_t(spy.count()) >= aExpected.size(); }, WAIT_MS));
    EXPECT_EQ(Heard(spy), aExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemEventsSequence,
    ::testing::Values(
        CSequenceCase{"Resume", {{false, "sleep false"}}, {RESUMED}},
        CSequenceCase{"GoingToSleep", {{false, "sleep true"}}, {}},
        CSequenceCase{
            "SleepThenResume", {{false, "sleep true"}, {false, "sleep false"}}, {RESUMED}},
        CSequenceCase{
            "NetworkComesUp", {{false, "network 20"}, {false, "network 70"}}, {CONNECTED}},
        CSequenceCase{
            "NetworkStateRepeated", {{false, "network 70"}, {false, "network 70"}}, {CONNECTED}},
        CSequenceCase{"NotConnectedStates",
                      {{false, "network 10"}, {false, "network 20"}, {false, "network 40"}},
                      {}},
        CSequenceCase{"ImpostorIgnored",
                      {{true, "sleep false"}, {true, "network 20"}, {true, "network 70"}},
                      {}},
        // The impostor's 20 must not count as the state the owner left, so
        // the owner's second 70 is a repeat.
        CSequenceCase{"ImpostorStateNotRemembered",
                      {{false, "network 70"}, {true, "network 20"}, {false, "network 70"}},
                      {CONNECTED}}),
    [](const ::testing::TestParamInfo<CSequenceCase> &info) { return info.param.pszName; });

// One signal of the owner, heard when the test's clock shows nAtMs.
struct CTimedStep
{
    const char *pszLine;
    qint64 nAtMs;
};

struct CMergeCase
{
    const char *pszName;
    std::vector<CTimedStep> aSteps;
    std::vector<std::string> aExpected;
};

void PrintTo(const CMergeCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SystemEventsMerge : public SystemEventsBus, public ::testing::WithParamInterface<CMergeCase>
{
};

// Each signal is sent with the clock at its step's time, and the next step
// waits until the object has read the clock for it (once per signal heard):
// so each signal is judged at its own time, whatever the machine's pace.
TEST_P(SystemEventsMerge, NetworkEventsCloseTogetherMakeOneWakeUp)
{
    CSystemEvents events;
    qint64 nNowMs = 0;
    int nClockReads = 0;
    events.SetClock([&] {
        ++nClockReads;
        return nNowMs;
    });
    QSignalSpy spy(&events, &CSystemEvents::WokeUp);
    QString strReason;
    ASSERT_TRUE(events.Start(&strReason)) << strReason.toStdString();

    std::string strWhy;
    for (const CTimedStep &step : GetParam().aSteps) {
        nNowMs = step.nAtMs;
        const int nReadsBefore = nClockReads;
        ASSERT_TRUE(m_owner.SendLine(step.pszLine, &strWhy)) << step.pszLine << ": " << strWhy;
        ASSERT_TRUE(QTest::qWaitFor([&] { return nClockReads > nReadsBefore; }, WAIT_MS))
            << step.pszLine << " at " << step.nAtMs << " ms was not heard";
    }
    EXPECT_EQ(Heard(spy), GetParam().aExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemEventsMerge,
    ::testing::Values(
        // NetworkManager's steps on its way up: one probe, at the first.
        CMergeCase{"StepsOfOneConnect",
                   {{"network 50", 0}, {"network 60", 400}, {"network 70", 900}},
                   {CONNECTED}},
        CMergeCase{"JustWithinTheWindow", {{"network 50", 0}, {"network 70", 1999}}, {CONNECTED}},
        CMergeCase{"AtTheEndOfTheWindow",
                   {{"network 50", 0}, {"network 70", 2000}},
                   {CONNECTED, CONNECTED}},
        // The window runs from the last WokeUp, not from the last step.
        CMergeCase{"WindowFromTheLastWakeUp",
                   {{"network 50", 0}, {"network 60", 1500}, {"network 70", 2500}},
                   {CONNECTED, CONNECTED}},
        CMergeCase{"DisconnectAndBackWithinTheWindow",
                   {{"network 70", 0}, {"network 20", 500}, {"network 60", 1000}},
                   {CONNECTED}},
        CMergeCase{"DisconnectAndBackLater",
                   {{"network 70", 0}, {"network 20", 5000}, {"network 60", 5200}},
                   {CONNECTED, CONNECTED}},
        // A merged step is still the state that holds: its repeat is no change.
        CMergeCase{"MergedStateRepeatedLater",
                   {{"network 50", 0}, {"network 70", 1000}, {"network 70", 3000}},
                   {CONNECTED}},
        // A state that is no connection opens no window.
        CMergeCase{"NotConnectedFirst", {{"network 20", 0}, {"network 70", 100}}, {CONNECTED}},
        CMergeCase{"GoingToSleepIsNoWakeUp", {{"sleep true", 0}, {"network 70", 500}}, {CONNECTED}},
        // A resume always wakes, and a network event soon after it is merged.
        CMergeCase{
            "ResumeAfterNetwork", {{"network 70", 0}, {"sleep false", 300}}, {CONNECTED, RESUMED}},
        CMergeCase{"ResumeTwice", {{"sleep false", 0}, {"sleep false", 500}}, {RESUMED, RESUMED}},
        CMergeCase{"NetworkSoonAfterResume", {{"sleep false", 0}, {"network 70", 800}}, {RESUMED}},
        CMergeCase{"NetworkLaterAfterResume",
                   {{"sleep false", 0}, {"network 70", 2000}},
                   {RESUMED, CONNECTED}},
        // The resume's WokeUp starts the window anew.
        CMergeCase{
            "ResumeRestartsTheWindow",
            {{"network 70", 0}, {"sleep false", 1500}, {"network 20", 2500}, {"network 60", 3000}},
            {CONNECTED, RESUMED}}),
    [](const ::testing::TestParamInfo<CMergeCase> &info) { return info.param.pszName; });

struct CLineCase
{
    const char *pszLine;
    bool bAccepted;
};

void PrintTo(const CLineCase &row, std::ostream *pOut)
{
    *pOut << '"' << row.pszLine << '"';
}

class StandInLines : public SystemEventsBus, public ::testing::WithParamInterface<CLineCase>
{
};

TEST_P(StandInLines, AcceptsOnlyTheThreeForms)
{
    std::string strWhy;
    EXPECT_EQ(m_owner.SendLine(GetParam().pszLine, &strWhy), GetParam().bAccepted) << strWhy;
    if (!GetParam().bAccepted) {
        EXPECT_FALSE(strWhy.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandInLines,
    ::testing::Values(CLineCase{"sleep true", true}, CLineCase{"sleep false", true},
                      CLineCase{"network 70", true}, CLineCase{"network 0", true},
                      CLineCase{"sleep maybe", false}, CLineCase{"sleep", false},
                      CLineCase{"network -1", false}, CLineCase{"network 7x", false},
                      CLineCase{"network 70 60", false}, CLineCase{"network 99999999999", false},
                      CLineCase{"reboot now", false}));

struct CNoBusCase
{
    const char *pszName;
    std::string (*address)(const std::string &strDir);
};

void PrintTo(const CNoBusCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SystemEventsNoBus : public ::testing::TestWithParam<CNoBusCase>
{
};

// Without a bus Start says why in one line and the object stays harmless.
TEST_P(SystemEventsNoBus, StartFailsWithAReason)
{
    std::string strDir = ::testing::TempDir() + "velmora-nobus-XXXXXX";
    ASSERT_NE(::mkdtemp(strDir.data()), nullptr);
    {
        const CScopedBusAddress address(GetParam().address(strDir));
        CSystemEvents events;
        QString strReason;
        EXPECT_FALSE(events.Start(&strReason));
        EXPECT_FALSE(strReason.isEmpty());
        EXPECT_FALSE(strReason.contains(QLatin1Char('\n'))) << strReason.toStdString();
    }
    std::filesystem::remove_all(strDir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemEventsNoBus,
    ::testing::Values(
        CNoBusCase{"MissingSocket",
                   [](const std::string &strDir) { return "unix:path=" + strDir + "/missing"; }},
        CNoBusCase{"FolderNotSocket",
                   [](const std::string &strDir) { return "unix:path=" + strDir; }},
        CNoBusCase{"NotAnAddress", [](const std::string &) { return std::string("nonsense"); }}),
    [](const ::testing::TestParamInfo<CNoBusCase> &info) { return info.param.pszName; });

std::string SocketPath(const std::string &strAddress)
{
    const std::string strKey = "unix:path=";
    if (strAddress.rfind(strKey, 0) != 0)
        return "";
    return strAddress.substr(strKey.size(), strAddress.find(',') - strKey.size());
}

// One process, two buses one after the other: each object must reach the bus
// the variable names when it starts, and each bus must end with its object.
TEST(SystemEventsTwoBuses, EachObjectUsesTheBusOfItsTime)
{
    if (const std::string strWhy = CPrivateSystemBus::Unavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    for (int nRound = 0; nRound < 2; ++nRound) {
        pid_t pidDaemon = -1;
        std::string strSocket;
        {
            CPrivateSystemBus bus;
            std::string strWhy;
            ASSERT_TRUE(bus.Start(&strWhy)) << strWhy;
            pidDaemon = bus.Pid();
            strSocket = SocketPath(bus.Address());
            ASSERT_FALSE(strSocket.empty()) << bus.Address();
            const CScopedBusAddress address(bus.Address());
            CSystemServicesStandIn owner;
            ASSERT_TRUE(owner.Connect(bus.Address(), &strWhy)) << strWhy;
            ASSERT_TRUE(owner.OwnNames(&strWhy)) << strWhy;

            CSystemEvents events;
            QSignalSpy spy(&events, &CSystemEvents::WokeUp);
            QString strReason;
            ASSERT_TRUE(events.Start(&strReason))
                << "round " << nRound << ": " << strReason.toStdString();
            ASSERT_TRUE(owner.SendNetworkState(60, &strWhy)) << strWhy;
            EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, WAIT_MS));
            EXPECT_EQ(Heard(spy), std::vector<std::string>{CONNECTED}) << "round " << nRound;
        }
        errno = 0;
        EXPECT_EQ(::kill(pidDaemon, 0), -1) << "dbus-daemon " << pidDaemon << " is still there";
        EXPECT_EQ(errno, ESRCH);
        EXPECT_FALSE(std::filesystem::exists(strSocket)) << strSocket;
    }
}

// A failed start leaves nothing behind that would stop a later one.
TEST_F(SystemEventsBus, StartsAfterAFailedStart)
{
    CSystemEvents events;
    QSignalSpy spy(&events, &CSystemEvents::WokeUp);
    QString strReason;
    {
        const CScopedBusAddress address("unix:path=/nonexistent/velmora-test-bus");
        ASSERT_FALSE(events.Start(&strReason));
    }
    ASSERT_TRUE(events.Start(&strReason)) << strReason.toStdString();
    std::string strWhy;
    ASSERT_TRUE(m_owner.SendPrepareForSleep(false, &strWhy)) << strWhy;
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, WAIT_MS));
    EXPECT_EQ(Heard(spy), std::vector<std::string>{RESUMED});
}

} // namespace
