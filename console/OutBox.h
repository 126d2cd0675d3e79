#pragma once

#include "console/Fifo.h"
#include "console/OutText.h"
#include "console/RelayThread.h"
#include "console/StdOut.h"

#include <QPlainTextEdit>

#include <mutex>
#include <optional>

class QAction;
class QMenu;

// The output console: a read-only text view that any thread writes into through
// CStdOut. Writers queue their text (waiting while the queue is full, never dropping
// any); a relay thread asks the window thread to take it, which keeps the last 1000
// lines and shows them. While the console is hidden the text is kept but not shown.
//
// A writer must not outlive the console; writers that may (the session engine) write
// through a COutLink, which the session window detaches before the console goes.
class COutBox : public QPlainTextEdit, public CStdOut
{
    Q_OBJECT

public:
    explicit COutBox(QWidget *pParent = nullptr);
    ~COutBox() override;

    // Window thread: takes the queued text, applies it and shows the result.
    void OnTextReady();
    void AppendText(QStringView text);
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

    // For tests: what the console keeps, the relay, and the characters still queued.
    const COutText &KeptText() const { return m_text; }
    const CRelayThread &Relay() const { return m_relay; }
    qsizetype QueuedChars() const { return m_fifo.Size(); }

Q_SIGNALS:
    // Text from the writers was taken in, whether or not the console is shown.
    void TextArrived();

protected:
    void Write(QStringView text) override;
    void WriteUntil(QStringView text, std::stop_token stop) override;
    void showEvent(QShowEvent *pEvent) override;
    void hideEvent(QHideEvent *pEvent) override;
    void contextMenuEvent(QContextMenuEvent *pEvent) override;

private:
    void StartRelay();
    void UpdateCommands();
    QAction *AddCommand(int nId, const QString &strText);

    CFifo m_fifo;
    // Serialises writers, so that the characters of one write reach the queue together.
    std::timed_mutex m_mutex;
    CRelayThread m_relay;
    COutText m_text;
    QString m_aRead; // scratch for the text taken from the queue
    bool m_bVisible = false;
    QAction *m_pClear;
    QAction *m_pCopy;
    QAction *m_pPaste;
};
