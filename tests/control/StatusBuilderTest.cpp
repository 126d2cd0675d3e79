// The status a document gives: every server and chained server in tree order
// with its state, since when and why, and its forwards; and the same as the
// table a person reads.
#include "control/StatusBuilder.h"
#include "control/StatusTable.h"
#include "engine/TunDocument.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// nPort is the port at the destination and nTunnelPort the one listened on: "web", 80, 8080 gives
// the label L8080:web:80. The defaults let a plain server leave out what concerns forwards.
CTunFields Fields(int32_t nType, const QString &strUser, const QString &strHost, uint32_t nPort,
                  uint32_t nTunnelPort = 0, int32_t nTunnelType = FWD_LOCAL)
{
    CTunFields fields;
    fields.nType = nType;
    fields.strUser = strUser;
    fields.strHost = strHost;
    fields.nPort = nPort;
    fields.nTunnelPort = nTunnelPort;
    fields.nTunnelType = nTunnelType;
    return fields;
}

// The tree of the tests: alpha with three forwards and a chained server (with a
// forward of its own), then beta.
class StatusBuilderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        _TUNDATA *pInternet = m_document.Internet();
        m_pAlpha = m_document.Add(Fields(TUN_SERVER, "ann", "alpha", 22), pInternet);
        m_pWeb = m_document.Add(Fields(TUN_TUNNEL, "", "web", 80, 8080), m_pAlpha);
        m_pDb = m_document.Add(Fields(TUN_TUNNEL, "", "db", 5432, 9000, FWD_REMOTE), m_pAlpha);
        // Has no port of its own yet, so its label is D0 until a test sets nTunnelPort.
        m_pSocks = m_document.Add(Fields(TUN_TUNNEL, "", "", 0, 0, FWD_DYNAMIC), m_pAlpha);
        m_pGamma = m_document.Add(Fields(TUN_CHAINED, "bob", "gamma", 22, 2222), m_pAlpha);
        m_pMail = m_document.Add(Fields(TUN_TUNNEL, "", "mail", 25, 2525), m_pGamma);
        m_pBeta = m_document.Add(Fields(TUN_SERVER, "cy", "beta", 2200), pInternet);
    }

    void TearDown() override { m_document.Close(); }

    // The host tells each change on its own thread, from the event loop.
    void TellChanges() { QCoreApplication::processEvents(); }

    // The tests set states on the nodes below directly, in place of the workers, since no client
    // runs here.
    CTunDocument m_document;
    _TUNDATA *m_pAlpha = nullptr;
    _TUNDATA *m_pWeb = nullptr;
    _TUNDATA *m_pDb = nullptr;
    _TUNDATA *m_pSocks = nullptr;
    _TUNDATA *m_pGamma = nullptr;
    _TUNDATA *m_pMail = nullptr;
    _TUNDATA *m_pBeta = nullptr;
};

// Turns one key of each object into text so that a whole column compares at once: 22 becomes "22"
// and false becomes "false". A null and a missing key both become empty text, so where the
// difference matters the tests ask isNull() on the value itself, which is false for a missing key.
QStringList Values(const QJsonArray &aObjects, const char *pszKey)
{
    QStringList aValues;
    for (const QJsonValue &value : aObjects)
        aValues << value.toObject().value(QLatin1String(pszKey)).toVariant().toString();
    return aValues;
}

// Puts the nodes into different states before a single Build, so that each column has values that
// would show a mix-up between servers or forwards.
TEST_F(StatusBuilderTest, ListsTheServersInTreeOrderWithTheirForwards)
{
    m_pAlpha->SetState(ST_CONNECTED);
    // The client chose the dynamic forward's port.
    m_pSocks->nTunnelPort = 40123;
    // This flag is what makes "chosen" true for the forward below; the port number alone does not
    // tell who picked it.
    m_pSocks->SetFlags(TUNF_AUTOPORT);
    m_pDb->SetState(ST_FAILED, QStringLiteral("Port 9000 is held by nc (pid 812)"));
    // The text is only carried through to "detail". Alpha is in fact connected here, and the
    // builder does not check the claim.
    m_pGamma->SetState(ST_FAILED, QStringLiteral("Not connected: its parent is not connected"));
    // Has to run before Build: until the host has told a change, the status has neither time nor
    // reason for it.
    TellChanges();

    const QJsonObject status = StatusBuilder::Build(m_document);
    EXPECT_EQ(status.value(QLatin1String("version")).toInt(), 1);
    EXPECT_TRUE(status.value(QLatin1String("file")).isNull()); // never saved
    const QJsonArray aServers = status.value(QLatin1String("servers")).toArray();
    EXPECT_EQ(Values(aServers, "label"),
              QStringList({"ann@alpha:22", "L2222:bob@gamma:22", "cy@beta:2200"}));
    EXPECT_EQ(Values(aServers, "type"), QStringList({"server", "chained", "server"}));
    // The parent is given by its label, and a server directly under the Internet node has none.
    // Gamma's depth of 1 counts the server above it.
    EXPECT_EQ(Values(aServers, "parent"), QStringList({"", "ann@alpha:22", ""}));
    EXPECT_EQ(Values(aServers, "depth"), QStringList({"0", "1", "0"}));
    EXPECT_EQ(Values(aServers, "user"), QStringList({"ann", "bob", "cy"}));
    EXPECT_EQ(Values(aServers, "host"), QStringList({"alpha", "gamma", "beta"}));
    EXPECT_EQ(Values(aServers, "port"), QStringList({"22", "22", "2200"}));
    EXPECT_EQ(Values(aServers, "state"), QStringList({"connected", "failed", "disconnected"}));
    EXPECT_EQ(Values(aServers, "reason"), QStringList({"connected", "connect failed", ""}));
    EXPECT_EQ(Values(aServers, "detail"),
              QStringList({"", "Not connected: its parent is not connected", ""}));

    const QJsonObject alpha = aServers[0].toObject();
    const QDateTime since =
        QDateTime::fromString(alpha.value(QLatin1String("since")).toString(), Qt::ISODateWithMs);
    // The text carries milliseconds, so it can be compared with the host's own time exactly.
    // QDateTime compares instants, so a different time zone on either side does not matter.
    EXPECT_EQ(since, m_document.Host().LastChange(m_pAlpha)->at);
    // Never changed: no time is known.
    EXPECT_TRUE(aServers[2].toObject().value(QLatin1String("since")).isNull());

    const QJsonArray aForwards = alpha.value(QLatin1String("forwards")).toArray();
    EXPECT_EQ(Values(aForwards, "label"), QStringList({"L8080:web:80", "R9000:db:5432", "D40123"}));
    EXPECT_EQ(Values(aForwards, "type"), QStringList({"local", "remote", "dynamic"}));
    EXPECT_EQ(Values(aForwards, "port"), QStringList({"8080", "9000", "40123"}));
    EXPECT_EQ(Values(aForwards, "chosen"), QStringList({"false", "false", "true"}));
    // Nobody set a state on the web forward or the dynamic one. They count as listening because
    // their server is connected, while db keeps its own failure.
    EXPECT_EQ(Values(aForwards, "state"), QStringList({"listening", "failed", "listening"}));
    // No client runs here, so nothing is counted; a remote forward never is.
    EXPECT_EQ(Values(aForwards, "counted"), QStringList({"false", "false", "false"}));
    // Null and not 0, so that a reader can tell "not known" from "none open".
    EXPECT_TRUE(aForwards[0].toObject().value(QLatin1String("open")).isNull());

    const QJsonArray aGammaForwards =
        aServers[1].toObject().value(QLatin1String("forwards")).toArray();
    EXPECT_EQ(Values(aGammaForwards, "label"), QStringList({"L2525:mail:25"}));
    // Gamma failed, so its forward is idle although nothing was set on it.
    EXPECT_EQ(Values(aGammaForwards, "state"), QStringList({"idle"}));
    EXPECT_TRUE(aServers[2].toObject().value(QLatin1String("forwards")).toArray().isEmpty());
}

// The first change is told so that the host does hold a time and a reason for beta, but those
// belong to "connected". The status must not pair them with the newer "busy" and gives null for
// both until the host catches up.
TEST_F(StatusBuilderTest, ChangeNotYetToldHasNoTimeOrReason)
{
    m_pBeta->SetState(ST_CONNECTED);
    TellChanges();
    // The worker has set it, the host has not told it yet.
    m_pBeta->SetState(ST_BUSY);
    const QJsonObject beta =
        StatusBuilder::Build(m_document).value(QLatin1String("servers")).toArray()[2].toObject();
    EXPECT_EQ(beta.value(QLatin1String("state")).toString(), QLatin1String("busy"));
    EXPECT_TRUE(beta.value(QLatin1String("since")).isNull());
    EXPECT_TRUE(beta.value(QLatin1String("reason")).isNull());
}

TEST_F(StatusBuilderTest, TableShowsWhatTheJsonSays)
{
    m_pAlpha->SetState(ST_CONNECTED);
    m_pDb->SetState(ST_FAILED, QStringLiteral("held by nc"));
    TellChanges();
    const QJsonObject status = StatusBuilder::Build(m_document);
    // Serves as the expected time and also as the current time passed to Table. Both then fall on
    // the same day, so SINCE is the bare clock time, even when the test runs across midnight.
    const QDateTime at = m_document.Host().LastChange(m_pAlpha)->at.toLocalTime();
    const QString strSince = at.toString(QStringLiteral("HH:mm:ss"));
    // Column widths follow the longest entry plus two spaces: "  L2222:bob@gamma:22" has 20
    // characters, so STATE starts after 22. Forwards show no time, and a row with nothing after
    // its state ends without trailing blanks. The dynamic forward stays D0, as this test gives it
    // no port.
    const QString strExpected =
        "NAME                  STATE         SINCE     DETAILS\n"
        "ann@alpha:22          connected     " +
        strSince +
        "  connected\n"
        "  L8080:web:80        listening               port 8080, not counted (its client's "
        "figures cannot be read)\n"
        "  R9000:db:5432       failed                  port 9000, not counted (remote forwards "
        "are not counted)\n"
        "  D0                  listening               port 0, not counted (its client's figures "
        "cannot be read)\n"
        "  L2222:bob@gamma:22  disconnected\n"
        "    L2525:mail:25     idle                    port 2525, not counted (its server is not "
        "connected)\n"
        "cy@beta:2200          disconnected\n";
    // As std::string, a mismatch is printed by GoogleTest as readable text with the differing
    // lines.
    EXPECT_EQ(StatusTable::Table(status, at).toStdString(), strExpected.toStdString());
}

TEST_F(StatusBuilderTest, EmptyDocumentSaysSo)
{
    // A document of its own, because the fixture's already holds the tree.
    CTunDocument empty;
    const QJsonObject status = StatusBuilder::Build(empty);
    EXPECT_TRUE(status.value(QLatin1String("servers")).toArray().isEmpty());
    EXPECT_EQ(StatusTable::Table(status), QStringLiteral("No servers.\n"));
}

} // namespace
