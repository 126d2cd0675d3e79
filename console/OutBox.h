#pragma once

#include "console/Fifo.h"
#include "console/OutText.h"
#include "console/RelayThread.h"
#include "console/StdOut.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

class QAction;
class QMenu;

// The output console: a read-only text view that any thread writes into through
// CStdOut. Writers queue their text (waiting while the queue is full, never dropping
// any); a relay thread takes it in, in step with the window thread, and keeps the
// last 1000 lines. The view catches up at most at the display's pace and never spends
// more than a fifth of the window thread's time on it, so a flooding client leaves
// the window responsive. While the console is hidden the text is kept but not shown.
//
// A writer must not outlive the console; writers that may (the session engine) write
// through a COutLink, which the session window detaches before the console goes.
class COutBox : public QPlainTextEdit, public CStdOut
{
    Q_OBJECT

public:
    explicit COutBox(QWidget *pParent = nullptr);
    ~COutBox() override;

    // Window thread: shows the kept text now, changing only what changed since the
    // last refresh.
    void Refresh();
    void OnClear();

    // Ends every wait of the writers for good; later writes store nothing.
    void CloseQueue() { m_fifo.Close(); }

    // Commands from the menus: true when the console handled the command; the
    // enable state, or nothing when the command is not the console's.
    bool OnCmdMsg(int nId);
    std::optional<bool> IsCommandEnabled(int nId) const;
    // The "Edit" context menu, owned by the caller.
    QMenu *CreateContextMenu(QWidget *pParent);

    // For tests: what the console keeps (a copy: the relay may be adding to it), the
    // relay, and the characters still queued.
    COutText KeptText() const
    {
        std::lock_guard lock(m_textMutex);
        return m_text;
    }
    const CRelayThread &Relay() const { return m_relay; }
    qsizetype QueuedChars() const { return m_fifo.Size(); }

Q_SIGNALS:
    // Text from the writers was taken in, whether or not the console is shown; once
    // per paced refresh.
    void TextArrived();

protected:
    void Write(QStringView text) override;
    void WriteUntil(QStringView text, std::stop_token stop) override;
    void showEvent(QShowEvent *pEvent) override;
    void hideEvent(QHideEvent *pEvent) override;
    void contextMenuEvent(QContextMenuEvent *pEvent) override;
    void paintEvent(QPaintEvent *pEvent) override;

private:
    void StartRelay();
    void TakeQueued();
    void NoteArrival();
    void ScheduleRefresh();
    void OnRefreshDue();
    void UpdateCommands();
    QAction *AddCommand(int nId, const QString &strText);

    CFifo m_fifo;
    // Serialises writers, so that the characters of one write reach the queue together.
    std::timed_mutex m_mutex;
    CRelayThread m_relay;
    // The kept text and the scratch for a batch taken from the queue: the relay and
    // the window thread both take text in.
    mutable std::mutex m_textMutex;
    COutText m_text;
    QString m_aRead;
    std::atomic<bool> m_bArrivalPosted{false};
    // One refresh pending at a time; it runs no sooner than m_nextRefresh.
    QTimer m_refreshTimer;
    std::chrono::steady_clock::time_point m_nextRefresh;
    bool m_bArrived = false; // text taken in since the last TextArrived
    bool m_bVisible = false;
    QAction *m_pClear;
    QAction *m_pCopy;
    QAction *m_pPaste;
};
