#include "engine/SystemEvents.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include <atomic>
#include <chrono>

namespace {

const char *const LOGIN_SERVICE = "org.freedesktop.login1";
const char *const LOGIN_PATH = "/org/freedesktop/login1";
const char *const LOGIN_INTERFACE = "org.freedesktop.login1.Manager";
const char *const NETWORK_SERVICE = "org.freedesktop.NetworkManager";
const char *const NETWORK_PATH = "/org/freedesktop/NetworkManager";
const char *const NETWORK_INTERFACE = "org.freedesktop.NetworkManager";

// How long Start waits for the bus to answer.
constexpr int kAnswerWaitMs = 2000;

// The standard location of the system bus (the D-Bus specification's default).
const char *const DEFAULT_SYSTEM_BUS = "unix:path=/var/run/dbus/system_bus_socket";

// NetworkManager's NM_STATE_CONNECTED_LOCAL, _SITE and _GLOBAL.
bool IsConnectedState(uint nState)
{
    return nState == 50 || nState == 60 || nState == 70;
}

QString NextConnectionName()
{
    static std::atomic<unsigned> s_nCount{0};
    return QStringLiteral("velmora-system-events-%1").arg(++s_nCount);
}

qint64 SteadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString FirstLine(const QString &str)
{
    const QString strLine = str.section(QLatin1Char('\n'), 0, 0).trimmed();
    return strLine.isEmpty() ? QStringLiteral("unknown error") : strLine;
}

} // namespace

CSystemEvents::CSystemEvents(QObject *pParent)
    : QObject(pParent), m_strConnectionName(NextConnectionName()), m_fnNowMs(SteadyNowMs)
{
}

CSystemEvents::~CSystemEvents()
{
    if (m_bConnected)
        QDBusConnection::disconnectFromBus(m_strConnectionName);
}

bool CSystemEvents::Start(QString *pstrReason)
{
    if (m_bConnected)
        return true;
    // The variable is read here, not left to the D-Bus library, so that each
    // object goes to the bus it names at Start, whatever the library keeps
    // from earlier connections of this process.
    QString strAddress = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (strAddress.isEmpty())
        strAddress = QString::fromLatin1(DEFAULT_SYSTEM_BUS);
    QDBusConnection bus = QDBusConnection::connectToBus(strAddress, m_strConnectionName);
    auto fail = [&](const QString &strWhy) {
        QDBusConnection::disconnectFromBus(m_strConnectionName);
        if (pstrReason)
            *pstrReason =
                QStringLiteral("no system bus at %1: %2").arg(strAddress, FirstLine(strWhy));
        return false;
    };
    if (!bus.isConnected())
        return fail(bus.lastError().message());
    // Naming the service makes Qt follow the name's owner and drop the same
    // signal from any other sender.
    if (!bus.connect(QString::fromLatin1(LOGIN_SERVICE), QString::fromLatin1(LOGIN_PATH),
                     QString::fromLatin1(LOGIN_INTERFACE), QStringLiteral("PrepareForSleep"), this,
                     SLOT(OnPrepareForSleep(bool))) ||
        !bus.connect(QString::fromLatin1(NETWORK_SERVICE), QString::fromLatin1(NETWORK_PATH),
                     QString::fromLatin1(NETWORK_INTERFACE), QStringLiteral("StateChanged"), this,
                     SLOT(OnNetworkStateChanged(uint))))
        return fail(bus.lastError().message());
    // The subscriptions go out without an answer; one call answered by the bus
    // after them means the bus has taken them in, so no signal sent from now
    // on is missed, and it proves that the bus really answers.
    // The program waits for it at its start: a bus that does not answer soon
    // counts as none.
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus.Peer"),
                                                QStringLiteral("Ping")),
                 QDBus::Block, kAnswerWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(reply.errorMessage());
    m_bConnected = true;
    return true;
}

void CSystemEvents::OnPrepareForSleep(bool bGoingToSleep)
{
    const qint64 nNowMs = m_fnNowMs();
    // logind sends true before the machine sleeps and false after it woke. A
    // resume is never merged away: the links may have died in any sleep.
    if (!bGoingToSleep)
        Wake(nNowMs, QStringLiteral("the system resumed from sleep"));
}

void CSystemEvents::OnNetworkStateChanged(uint nState)
{
    const qint64 nNowMs = m_fnNowMs();
    // Every step into a connected state counts, also from one connected state
    // to another: 50 to 70 is a captive portal passed or a route that came up,
    // 70 to 60 a changed network. Either may be what a tunnel waited for. A
    // repeat of the state that held before changes nothing and is not reported.
    const uint nPrevious = m_nNetworkState;
    m_nNetworkState = nState;
    if (!IsConnectedState(nState) || nState == nPrevious)
        return;
    // The steps of one connect come close together; a probe for each would
    // test every server and try every waiting one again and again.
    if (m_nLastWokeMs && nNowMs - *m_nLastWokeMs < kMergeMs)
        return;
    Wake(nNowMs, QStringLiteral("the network is connected"));
}

void CSystemEvents::Wake(qint64 nNowMs, const QString &strWhat)
{
    m_nLastWokeMs = nNowMs;
    Q_EMIT WokeUp(strWhat);
}
