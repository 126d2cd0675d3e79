#pragma once

#include "app/LockKeyReader.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;
class QStatusBar;

// The status bar's "CAP", "NUM" and "SCRL" panes. A pane is drawn normally while
// its lock is on and greyed while it is off, and all three stay greyed where the
// display does not tell the locks' states. They follow the lock keys pressed in
// any of the program's windows at once, and changes made elsewhere within a
// moment.
class CLockIndicators : public QObject
{
    Q_OBJECT

public:
    // Adds the panes to the right end of the status bar.
    explicit CLockIndicators(QStatusBar *pStatusBar);

    // Where the states come from; empty: nowhere, so the panes stay greyed. Besides
    // each lock key pressed here, the reader is asked every nPollMs.
    using Reader = std::function<std::optional<SLockKeys>()>;
    static constexpr int kPollMs = 500;
    void SetReader(Reader fnReader, int nPollMs = kPollMs);

    void Refresh();
    void Show(const std::optional<SLockKeys> &keys);

    // "CAP", "NUM", "SCRL", in this order.
    const QList<QLabel *> &Panes() const { return m_aPanes; }

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    QList<QLabel *> m_aPanes;
    CLockKeyReader m_display;
    Reader m_fnReader;
    QTimer m_poll;
    QTimer m_afterKey;
};
