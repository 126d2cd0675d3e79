#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Plays the desktop's notification server (org.freedesktop.Notifications) on a
// test's bus: it answers Notify with a fresh id (or the id it was asked to
// replace) and keeps every call, so that a test sees what the user would.
// Answers come from the event loop of the thread that made it.
class CNotificationServerStandIn
{
public:
    struct Call
    {
        QString strApp;
        uint nReplaces = 0;
        QString strSummary;
        QString strBody;
        uint nId = 0; // what the stand-in answered
    };

    CNotificationServerStandIn();
    ~CNotificationServerStandIn();
    CNotificationServerStandIn(const CNotificationServerStandIn &) = delete;
    CNotificationServerStandIn &operator=(const CNotificationServerStandIn &) = delete;

    // Connects to the bus at strAddress and owns the name; false with the reason.
    bool Start(const std::string &strAddress, std::string *pstrWhy);

    const std::vector<Call> &Calls() const;
    // The calls' summaries, for a test's failure message.
    QStringList Summaries() const;

    class Object;

private:
    QString m_strConnectionName;
    Object *m_pObject = nullptr;
    bool m_bConnected = false;
};
