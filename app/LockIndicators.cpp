/*
 * Turns a reader function's answer into the enabled state of three status bar labels. Two timers
 * end in the same Refresh: a repeating one, and a single shot started by lock key events that an
 * application-wide filter sees. Refresh hands the answer to Show, which sets the labels. Without a
 * reader neither timer is started.
 */
#include "app/LockIndicators.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>

CLockIndicators::CLockIndicators(QStatusBar *pStatusBar)
    : QObject(pStatusBar), m_poll(this), m_afterKey(this)
{
    for (const char *pszIndicator : {"CAP", "NUM", "SCRL"}) {
        auto *pPane = new QLabel(QString::fromLatin1(pszIndicator));
        pPane->setObjectName(QString::fromLatin1(pszIndicator));
        pPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pPane->setAlignment(Qt::AlignCenter);
        pPane->setMinimumWidth(pPane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 8);
        pStatusBar->addPermanentWidget(pPane);
        m_aPanes.append(pPane);
    }
    // The poll catches a lock pressed while another program has the keyboard.
    connect(&m_poll, &QTimer::timeout, this, &CLockIndicators::Refresh);
    // A key event reaches its window and each widget on its way; one read will do.
    m_afterKey.setSingleShot(true);
    // Zero still waits for the event loop, so the read comes after the current delivery of the key
    // event; starting the timer again before it fires adds no second read.
    m_afterKey.setInterval(0);
    connect(&m_afterKey, &QTimer::timeout, this, &CLockIndicators::Refresh);
    qApp->installEventFilter(this);
    if (m_display.IsAvailable())
        SetReader([this] { return m_display.Read(); });
    else
        SetReader({});
}

void CLockIndicators::SetReader(Reader fnReader, int nPollMs)
{
    m_fnReader = std::move(fnReader);
    if (m_fnReader)
        m_poll.start(nPollMs);
    else
        m_poll.stop();
    // Shows the new reader's states now instead of after the first interval, or greys the panes
    // when there is none.
    Refresh();
}

void CLockIndicators::Refresh()
{
    Show(m_fnReader ? m_fnReader() : std::nullopt);
}

void CLockIndicators::Show(const std::optional<SLockKeys> &keys)
{
    // No value makes all three false. The order must match that of the panes, which are paired by
    // index.
    const bool aOn[] = {keys && keys->bCaps, keys && keys->bNum, keys && keys->bScroll};
    for (qsizetype i = 0; i < m_aPanes.size(); ++i)
        m_aPanes[i]->setEnabled(aOn[i]);
}

bool CLockIndicators::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    const QEvent::Type type = pEvent->type();
    if (m_fnReader && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        switch (static_cast<QKeyEvent *>(pEvent)->key()) {
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
            m_afterKey.start();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}
