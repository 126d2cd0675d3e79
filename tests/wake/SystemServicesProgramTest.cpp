#include "engine/SystemEvents.h"
#include "support/PrivateSystemBus.h"
#include "wake/ScopedBusAddress.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const int PROGRAM_WAIT_MS = 20000;

// Reads the program's next output line, waiting a bounded time for it.
std::string NextLine(QProcess &process)
{
    if (!QTest::qWaitFor([&] { return process.canReadLine(); }, PROGRAM_WAIT_MS))
        return "(no line from the program)";
    return process.readLine().trimmed().toStdString();
}

// The stand-alone program drives a CSystemEvents in this process the way it
// would drive a separate Velmora: names owned, one signal per input line, a
// clear error for a line it does not know, and an end with its input.
TEST(SystemServicesProgram, SendsOneSignalPerLine)
{
    if (const std::string strWhy = CPrivateSystemBus::Unavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    CPrivateSystemBus bus;
    std::string strWhy;
    ASSERT_TRUE(bus.Start(&strWhy)) << strWhy;
    const CScopedBusAddress address(bus.Address());

    QProcess program;
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VELMORA_TEST_SYSTEM_SERVICES), {});
    ASSERT_TRUE(program.waitForStarted(PROGRAM_WAIT_MS)) << program.errorString().toStdString();
    ASSERT_EQ(NextLine(program), "ready");

    CSystemEvents events;
    QSignalSpy spy(&events, &CSystemEvents::WokeUp);
    QString strReason;
    ASSERT_TRUE(events.Start(&strReason)) << strReason.toStdString();

    const std::vector<std::pair<std::string, std::string>> aExchange = {
        {"network 20", "sent"},
        {"network 70", "sent"},
        {"sleep true", "sent"},
        {"sleep later", "error: expected \"sleep true\", \"sleep false\" or \"network N\""},
        {"sleep false", "sent"}};
    for (const auto &[strLine, strAnswer] : aExchange) {
        program.write(QByteArray::fromStdString(strLine + "\n"));
        EXPECT_EQ(NextLine(program), strAnswer) << strLine;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 2; }, PROGRAM_WAIT_MS));
    const std::vector<std::string> aExpected = {"the network is connected",
                                                "the system resumed from sleep"};
    std::vector<std::string> aHeard;
    for (const QList<QVariant> &args : spy)
        aHeard.push_back(args.at(0).toString().toStdString());
    EXPECT_EQ(aHeard, aExpected);

    program.closeWriteChannel();
    const bool bEnded = program.waitForFinished(PROGRAM_WAIT_MS);
    if (!bEnded)
        program.kill(); // that one process only; QProcess waits for it below
    program.waitForFinished(PROGRAM_WAIT_MS);
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// Without a bus to go to the program says so and ends.
TEST(SystemServicesProgram, EndsWithoutABus)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/velmora-test-bus"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VELMORA_TEST_SYSTEM_SERVICES), {});
    ASSERT_TRUE(program.waitForStarted(PROGRAM_WAIT_MS));
    program.closeWriteChannel();
    const bool bEnded = program.waitForFinished(PROGRAM_WAIT_MS);
    if (!bEnded)
        program.kill();
    program.waitForFinished(PROGRAM_WAIT_MS);
    EXPECT_TRUE(bEnded);
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_FALSE(program.readAllStandardError().isEmpty());
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
}

} // namespace
