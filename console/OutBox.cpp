#include "console/OutBox.h"

#include "console/ConsoleCommands.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

COutBox::COutBox(QWidget *pParent)
    : QPlainTextEdit(pParent), m_relay(m_fifo, this, [this] { OnTextReady(); }),
      m_pClear(AddCommand(ID_EDIT_CLEAR, QStringLiteral("Clear"))),
      m_pCopy(AddCommand(ID_EDIT_COPY, QStringLiteral("&Copy\tCtrl+C"))),
      m_pPaste(AddCommand(ID_EDIT_PASTE, QStringLiteral("&Paste\tCtrl+V")))
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    connect(m_pClear, &QAction::triggered, this, [this] { OnCmdMsg(ID_EDIT_CLEAR); });
    connect(m_pCopy, &QAction::triggered, this, [this] { OnCmdMsg(ID_EDIT_COPY); });
    connect(this, &QPlainTextEdit::selectionChanged, this, &COutBox::UpdateCommands);
    UpdateCommands();
}

// Writers still waiting for room are released first; the relay then ends at once,
// whether or not the window thread ever took its last notification.
COutBox::~COutBox()
{
    m_fifo.Close();
    m_relay.Stop();
}

QAction *COutBox::AddCommand(int nId, const QString &strText)
{
    auto *pAction = new QAction(strText, this);
    pAction->setData(nId);
    return pAction;
}

void COutBox::Write(QStringView text)
{
    WriteUntil(text, std::stop_token());
}

void COutBox::WriteUntil(QStringView text, std::stop_token stop)
{
    const bool bWindowThread = QThread::currentThread() == thread();
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (bWindowThread) {
        // A worker may hold the writer lock while it waits for room that only this
        // thread can make: keep taking text until the lock is free.
        while (!lock.try_lock_for(std::chrono::milliseconds(20)))
            OnTextReady();
    } else if (stop.stop_possible()) {
        // The writer that holds the lock may wait for room for ever; this one
        // gives up when stop is requested.
        while (!lock.try_lock_for(std::chrono::milliseconds(20))) {
            if (stop.stop_requested())
                return;
        }
    } else {
        lock.lock();
    }
    StartRelay();
    const char16_t *pText = text.utf16();
    qsizetype nLeft = text.size();
    while (nLeft > 0) {
        // The window thread never waits for room: it takes the queued text itself.
        const qsizetype nStored =
            bWindowThread ? m_fifo.TryPush(pText, nLeft) : m_fifo.Push(pText, nLeft, stop);
        pText += nStored;
        nLeft -= nStored;
        if (nLeft == 0 || m_fifo.IsClosed() || stop.stop_requested())
            break;
        if (bWindowThread)
            OnTextReady();
    }
}

// Started by the first write, so that a console nobody writes to costs no thread. If
// no thread can be had, the text stays queued and the next write tries again.
void COutBox::StartRelay()
{
    if (m_relay.IsRunning())
        return;
    try {
        m_relay.Start();
    } catch (const std::system_error &) {
    }
}

void COutBox::OnTextReady()
{
    m_aRead.resize(0); // keeps the capacity for the next batch
    if (m_fifo.PopAll(m_aRead) == 0)
        return;
    AppendText(m_aRead);
    Refresh();
    Q_EMIT TextArrived();
}

void COutBox::AppendText(QStringView text)
{
    m_text.Append(text);
}

// Replaces the whole shown text at once; the cap on kept lines bounds the cost.
// A selection and a scrolled-up view stay on the text they showed, however many
// lines left the front meanwhile; a view at the bottom follows the end.
void COutBox::Refresh()
{
    if (!m_bVisible)
        return;
    const QTextCursor cursor = textCursor();
    const qsizetype nAnchor = cursor.anchor() - m_text.DroppedChars();
    const qsizetype nPosition = cursor.position() - m_text.DroppedChars();
    QScrollBar *pVertical = verticalScrollBar();
    QScrollBar *pHorizontal = horizontalScrollBar();
    const bool bFollowEnd = pVertical->value() >= pVertical->maximum();
    const int nFirstLine = pVertical->value() - m_text.DroppedLines();
    const int nColumn = pHorizontal->value();

    setUpdatesEnabled(false);
    setPlainText(m_text.Text().toString());
    m_text.ResetDropped();
    if (nAnchor >= 0 && nPosition >= 0 && nAnchor != nPosition) {
        const qsizetype nLast = document()->characterCount() - 1;
        QTextCursor selection(document());
        selection.setPosition(int(std::min(nAnchor, nLast)));
        selection.setPosition(int(std::min(nPosition, nLast)), QTextCursor::KeepAnchor);
        setTextCursor(selection);
    }
    pHorizontal->setValue(nColumn);
    pVertical->setValue(bFollowEnd ? pVertical->maximum() : std::max(nFirstLine, 0));
    setUpdatesEnabled(true);
    UpdateCommands();
}

// Text still queued is kept: it shows with the next notification.
void COutBox::OnClear()
{
    m_text.Clear();
    Refresh();
}

bool COutBox::OnCmdMsg(int nId)
{
    switch (nId) {
    case ID_EDIT_CLEAR:
        OnClear();
        return true;
    case ID_EDIT_COPY:
        if (textCursor().hasSelection())
            copy();
        return true;
    default:
        return false;
    }
}

std::optional<bool> COutBox::IsCommandEnabled(int nId) const
{
    switch (nId) {
    case ID_EDIT_CLEAR:
        return true;
    case ID_EDIT_COPY:
        return textCursor().hasSelection();
    default:
        return std::nullopt;
    }
}

void COutBox::UpdateCommands()
{
    m_pCopy->setEnabled(IsCommandEnabled(ID_EDIT_COPY).value_or(false));
    // The console has no use for Paste; the menu shows it, disabled.
    m_pPaste->setEnabled(false);
}

QMenu *COutBox::CreateContextMenu(QWidget *pParent)
{
    UpdateCommands();
    auto *pMenu = new QMenu(QStringLiteral("Edit"), pParent);
    pMenu->addActions({m_pClear, m_pCopy, m_pPaste});
    return pMenu;
}

void COutBox::contextMenuEvent(QContextMenuEvent *pEvent)
{
    std::unique_ptr<QMenu> pMenu(CreateContextMenu(this));
    pMenu->exec(pEvent->globalPos());
}

void COutBox::showEvent(QShowEvent *pEvent)
{
    QPlainTextEdit::showEvent(pEvent);
    m_bVisible = true;
    Refresh();
}

void COutBox::hideEvent(QHideEvent *pEvent)
{
    QPlainTextEdit::hideEvent(pEvent);
    m_bVisible = false;
}
