#include "console/OutBox.h"

#include "resources/Resource.h"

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

namespace {

// The display's pace: a refresh follows the one before no sooner than this.
constexpr std::chrono::milliseconds kRefreshInterval(16);
// Nor sooner than this many times as long as the one before took, with its painting,
// so that however costly showing the text gets, it takes at most an eleventh of the
// window thread.
constexpr int kRefreshPause = 10;

} // namespace

COutBox::COutBox(QWidget *pParent)
    : QPlainTextEdit(pParent), m_relay(m_fifo, this, [this] { TakeQueued(); }),
      m_pClear(AddCommand(ID_EDIT_CLEAR, QStringLiteral("Clear"))),
      m_pCopy(AddCommand(ID_EDIT_COPY, QStringLiteral("&Copy\tCtrl+C"))),
      m_pPaste(AddCommand(ID_EDIT_PASTE, QStringLiteral("&Paste\tCtrl+V")))
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &COutBox::OnRefreshDue);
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
            TakeQueued();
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
            TakeQueued();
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

// The relay thread, or the window thread when it must make room itself. Popping and
// applying under one lock keeps two batches in the order they were queued.
void COutBox::TakeQueued()
{
    {
        std::lock_guard lock(m_textMutex);
        m_aRead.resize(0); // keeps the capacity for the next batch
        if (m_fifo.PopAll(m_aRead) == 0)
            return;
        m_text.Append(m_aRead);
    }
    NoteArrival();
}

// From the relay, one notice per refresh reaches the window thread, however many
// batches come in before that refresh runs.
void COutBox::NoteArrival()
{
    if (QThread::currentThread() == thread()) {
        m_bArrived = true;
        ScheduleRefresh();
    } else if (!m_bArrivalPosted.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bArrived = true;
                ScheduleRefresh();
            },
            Qt::QueuedConnection);
    }
}

// However many batches come in meanwhile, they are shown together by one refresh.
void COutBox::ScheduleRefresh()
{
    if (m_refreshTimer.isActive())
        return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        m_nextRefresh - std::chrono::steady_clock::now());
    m_refreshTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}

void COutBox::OnRefreshDue()
{
    // A paint since the timer started may have put the next refresh off.
    if (std::chrono::steady_clock::now() < m_nextRefresh) {
        ScheduleRefresh();
        return;
    }
    // Text the relay takes from now on may miss this refresh: it gives notice again.
    m_bArrivalPosted = false;
    Refresh();
    if (m_bArrived) {
        m_bArrived = false;
        Q_EMIT TextArrived();
    }
}

// Takes off the front what the cap dropped and replaces the rest from where the
// text changed, so a refresh costs what changed, not what is kept; past the cap it
// replaces the whole text. A selection and a scrolled-up view stay on the text they
// showed, however many lines left the front meanwhile; a view at the bottom
// follows the end.
void COutBox::Refresh()
{
    if (!m_bVisible)
        return;
    const auto start = std::chrono::steady_clock::now();
    const qsizetype nShown = document()->characterCount() - 1;
    qsizetype nDropped, nChanged;
    int nDroppedLines;
    bool bWhole;
    QString strNew; // the whole text, or what follows nChanged
    {
        std::lock_guard lock(m_textMutex);
        const QStringView text = m_text.Text();
        nDropped = m_text.DroppedChars();
        nDroppedLines = m_text.DroppedLines();
        nChanged = m_text.ChangedFrom();
        if (nDropped == 0 && nChanged == text.size() && nShown == text.size())
            return;
        bWhole = nChanged == 0 || nDropped + nChanged > nShown;
        strNew = (bWhole ? text : text.mid(nChanged)).toString();
        m_text.ResetDropped();
    }
    const QTextCursor cursor = textCursor();
    const qsizetype nAnchor = cursor.anchor() - nDropped;
    const qsizetype nPosition = cursor.position() - nDropped;
    QScrollBar *pVertical = verticalScrollBar();
    QScrollBar *pHorizontal = horizontalScrollBar();
    const bool bFollowEnd = pVertical->value() >= pVertical->maximum();
    const int nFirstLine = pVertical->value() - nDroppedLines;
    const int nColumn = pHorizontal->value();

    setUpdatesEnabled(false);
    if (bWhole) {
        setPlainText(strNew);
    } else {
        QTextCursor edit(document());
        edit.beginEditBlock();
        if (nDropped > 0) {
            edit.setPosition(int(nDropped), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        }
        edit.setPosition(int(nChanged));
        edit.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        edit.insertText(strNew);
        edit.endEditBlock();
    }
    if (nAnchor >= 0 && nPosition >= 0 && nAnchor != nPosition) {
        const qsizetype nLast = document()->characterCount() - 1;
        QTextCursor selection(document());
        selection.setPosition(int(std::min(nAnchor, nLast)));
        selection.setPosition(int(std::min(nPosition, nLast)), QTextCursor::KeepAnchor);
        setTextCursor(selection);
    } else if (textCursor().hasSelection()) {
        // What was selected left the front: no part of it stays selected.
        setTextCursor(QTextCursor(document()));
    }
    pHorizontal->setValue(nColumn);
    pVertical->setValue(bFollowEnd ? pVertical->maximum() : std::max(nFirstLine, 0));
    setUpdatesEnabled(true);
    UpdateCommands();
    const auto end = std::chrono::steady_clock::now();
    m_nextRefresh = end + std::max<std::chrono::steady_clock::duration>(
                              kRefreshInterval, kRefreshPause * (end - start));
}

// Showing the text costs its painting too, which comes after the refresh; the next
// refresh waits for that as well.
void COutBox::paintEvent(QPaintEvent *pEvent)
{
    const auto start = std::chrono::steady_clock::now();
    QPlainTextEdit::paintEvent(pEvent);
    m_nextRefresh += kRefreshPause * (std::chrono::steady_clock::now() - start);
}

// Text still queued is kept: it shows with the next refresh.
void COutBox::OnClear()
{
    {
        std::lock_guard lock(m_textMutex);
        m_text.Clear();
    }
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
