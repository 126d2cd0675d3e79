#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <mutex>

// Collects every message of the categories whose names start with "velmora." while
// it exists, from any thread, with the given filter rules in force (an empty rule
// set leaves the categories at their defaults). Restores the previous handler and
// the default rules when it goes. One at a time.
class CTraceCapture
{
public:
    explicit CTraceCapture(const QString &strRules)
    {
        QLoggingCategory::setFilterRules(strRules);
        s_pCurrent = this;
        m_previous = qInstallMessageHandler(&Handle);
    }
    ~CTraceCapture()
    {
        qInstallMessageHandler(m_previous);
        s_pCurrent = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    CTraceCapture(const CTraceCapture &) = delete;
    CTraceCapture &operator=(const CTraceCapture &) = delete;

    // "<category>: <message>", one entry per message.
    QStringList Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_aLines;
    }
    QString Text() const { return Lines().join(QLatin1Char('\n')); }

private:
    static void Handle(QtMsgType, const QMessageLogContext &context, const QString &strMessage)
    {
        CTraceCapture *pSelf = s_pCurrent;
        const QString strCategory = QString::fromLatin1(context.category ? context.category : "");
        if (!pSelf || !strCategory.startsWith(QLatin1String("velmora.")))
            return;
        std::lock_guard lock(pSelf->m_mutex);
        pSelf->m_aLines << strCategory + QStringLiteral(": ") + strMessage;
    }

    static inline CTraceCapture *s_pCurrent = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_aLines;
};
