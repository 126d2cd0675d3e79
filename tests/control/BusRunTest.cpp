// The control interface on the session bus (a private dbus-daemon of the
// test): Status gives the same JSON as `velmora status --json`; Connect and
// Disconnect answer once the servers have settled; StateChanged tells each
// change; a name that fits no server gets an error and changes nothing.
#include "ControlRunSupport.h"
#include "support/PrivateSystemBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int kBusMs = 30000;
// Used to open and to close the connection; both must give the same name.
const QString kConnectionName = QStringLiteral("control-bus-run-test");

class ControlBusRunTest : public ControlRunTest
{
protected:
    void SetUp() override
    {
        std::string strWhy;
        // The bus has to run before the base SetUp, so that SessionBusAddress() has an address to
        // give. Where no bus can start, the test is skipped.
        if (!m_bus.Start(&strWhy))
            GTEST_SKIP() << strWhy;
        ControlRunTest::SetUp();
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(kConnectionName); }

    QString SessionBusAddress() const override { return QString::fromStdString(m_bus.Address()); }

    // Waits in short turns of the event loop, so signals are delivered in the meantime. An error
    // reply is reported and gives an empty object, on which the caller's own checks then fail too.
    QJsonObject Reply(QDBusPendingCall call) const
    {
        QDeadlineTimer deadline(kBusMs);
        while (!call.isFinished() && !deadline.hasExpired())
            QTest::qWait(10);
        QDBusPendingReply<QString> reply = call;
        EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
        return QJsonDocument::fromJson(reply.value().toUtf8()).object();
    }

    CPrivateSystemBus m_bus;
};

TEST_F(ControlBusRunTest, SameMethodsAsTheSocket)
{
    QDBusConnection bus = QDBusConnection::connectToBus(SessionBusAddress(), kConnectionName);
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.interface()->isServiceRegistered(QStringLiteral("io.karvo.Velmora")));
    QDBusInterface control(QStringLiteral("io.karvo.Velmora"), QStringLiteral("/io/karvo/Velmora"),
                           QStringLiteral("io.karvo.Velmora.Control"), bus);
    ASSERT_TRUE(control.isValid()) << control.lastError().message().toStdString();

    const QDBusReply<QString> status = control.call(QStringLiteral("Status"));
    ASSERT_TRUE(status.isValid()) << status.error().message().toStdString();
    // Compares parsed objects, so key order and spacing do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(status.value().toUtf8()).object(), Status());

    const QDBusReply<QString> unknown =
        control.call(QStringLiteral("Disconnect"), QStringList{QStringLiteral("zed")});
    EXPECT_EQ(unknown.error().name(), QStringLiteral("io.karvo.Velmora.Control.Error.UnknownName"));
    EXPECT_TRUE(unknown.error().message().contains(kBeta))
        << unknown.error().message().toStdString();
    EXPECT_EQ(States(Status()).value(kBeta), QStringLiteral("connected"));

    // Connected before the call, or a signal sent before the reply could be missed. The signal is
    // named by text because the interface is learned at run time.
    QSignalSpy changes(&control, SIGNAL(StateChanged(QString)));
    const QJsonObject result = Reply(
        control.asyncCall(QStringLiteral("Disconnect"), QStringList{QStringLiteral("ann@b")}));
    EXPECT_TRUE(result[QLatin1String("reached")].toBool());
    const QJsonObject server = result[QLatin1String("servers")].toArray().first().toObject();
    EXPECT_EQ(server[QLatin1String("label")].toString(), kBeta);
    EXPECT_EQ(server[QLatin1String("state")].toString(), QStringLiteral("disconnected"));
    EXPECT_EQ(States(Status()).value(kBeta), QStringLiteral("disconnected"));
    // The change came as a signal too.
    const auto Told = [&changes, this] {
        // Looks through all signals so far, as other servers or earlier states may have been told
        // as well.
        for (const QList<QVariant> &arguments : changes) {
            const QJsonObject event =
                QJsonDocument::fromJson(arguments.value(0).toString().toUtf8()).object();
            if (event[QLatin1String("label")].toString() == kBeta &&
                event[QLatin1String("new")].toString() == QLatin1String("disconnected"))
                return true;
        }
        return false;
    };
    // The signal may already have come during Reply(), in which case nothing is waited for.
    // Otherwise wait() returns at a signal or after 100 ms, and the loop looks again, since that
    // signal may tell another change.
    QDeadlineTimer deadline(kBusMs);
    while (!Told() && !deadline.hasExpired())
        changes.wait(100);
    EXPECT_TRUE(Told());

    const QJsonObject all =
        Reply(control.asyncCall(QStringLiteral("Connect"), QStringList{QStringLiteral("--all")}));
    // dx@delta:22 fails again.
    EXPECT_FALSE(all[QLatin1String("reached")].toBool());
    // One failing server makes "reached" false for the whole call, yet all four are listed and
    // beta is connected again.
    EXPECT_EQ(all[QLatin1String("servers")].toArray().size(), 4);
    EXPECT_EQ(States(Status()).value(kBeta), QStringLiteral("connected"));
}

} // namespace
