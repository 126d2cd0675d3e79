#pragma once

#include <QString>
#include <QVariant>

#include <string>

// Plays logind and NetworkManager on a test's bus: owns their well-known names
// and sends their signals from their paths and interfaces. Without OwnNames it
// plays an impostor that sends the very same signals under a name of no
// standing. Each Send returns once the bus has passed the signal on to every
// subscriber, so a test can order signals of several connections.
class CSystemServicesStandIn
{
public:
    CSystemServicesStandIn();
    ~CSystemServicesStandIn();
    CSystemServicesStandIn(const CSystemServicesStandIn &) = delete;
    CSystemServicesStandIn &operator=(const CSystemServicesStandIn &) = delete;

    // Connects to the bus at strAddress; false with the reason.
    bool Connect(const std::string &strAddress, std::string *pstrWhy);
    // Takes org.freedesktop.login1 and org.freedesktop.NetworkManager.
    bool OwnNames(std::string *pstrWhy);

    // org.freedesktop.login1.Manager.PrepareForSleep(b)
    bool SendPrepareForSleep(bool bGoingToSleep, std::string *pstrWhy);
    // org.freedesktop.NetworkManager.StateChanged(u)
    bool SendNetworkState(uint nState, std::string *pstrWhy);
    // One line of the stand-alone program's input: "sleep true", "sleep false"
    // or "network N"; false with the reason for anything else.
    bool SendLine(const std::string &strLine, std::string *pstrWhy);

private:
    bool Send(const QString &strPath, const QString &strInterface, const QString &strMember,
              const QVariant &arg, std::string *pstrWhy);
    bool Own(const QString &strName, std::string *pstrWhy);

    QString m_strConnectionName;
    bool m_bConnected = false;
};
