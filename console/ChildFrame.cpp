#include "console/ChildFrame.h"

#include "console/OutBox.h"
#include "platform/GuiCall.h"
#include "resources/Resource.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QMdiArea>
#include <QTabBar>
#include <QThread>

CChildFrame::CChildFrame(QWidget *pParent)
    : QMdiSubWindow(pParent), m_pConsole(new COutBox), m_link(m_pConsole)
{
    // The record that points to this frame decides when the object goes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_pConsole->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    // As its only widget the console also gets the focus whenever the frame is
    // activated, by its caption or its tab.
    setWidget(m_pConsole);
    // A window the user closed comes back when its server writes; an open one is
    // left where it is. Queued: the console may announce its text in a write.
    connect(
        m_pConsole, &COutBox::TextArrived, this,
        [this] {
            if (!mdiArea())
                ShowSessionWindow();
        },
        Qt::QueuedConnection);
}

CChildFrame::~CChildFrame()
{
    ReleaseConsole();
}

CStdOut *CChildFrame::GetStdOut(CSessionWindow *pFrame)
{
    return pFrame ? pFrame->GetStdOut() : nullptr;
}

// Detach first: once it returns no writer is inside the console and none will enter.
void CChildFrame::ReleaseConsole()
{
    if (!m_pConsole)
        return;
    m_link.Detach();
    COutBox *pConsole = m_pConsole;
    m_pConsole = nullptr;
    setWidget(nullptr);
    delete pConsole;
}

void CChildFrame::closeEvent(QCloseEvent *pEvent)
{
    QMdiSubWindow::closeEvent(pEvent);
    if (!pEvent->isAccepted())
        return;
    if (m_bRetired)
        ReleaseConsole();
    LeaveArea();
}

// The area does not keep its tabs by itself when its active window leaves it: the
// others would stay in their normal size, as small framed windows, and none of them
// active. The tab the area now shows becomes the active window, maximized as a tab.
void CChildFrame::LeaveArea()
{
    QMdiArea *pArea = mdiArea();
    if (!pArea)
        return;
    m_pArea = pArea;
    pArea->removeSubWindow(this);
    const QList<QMdiSubWindow *> aWindows = pArea->subWindowList(QMdiArea::CreationOrder);
    if (aWindows.isEmpty() || pArea->viewMode() != QMdiArea::TabbedView)
        return;
    QMdiSubWindow *pNext = pArea->activeSubWindow();
    if (!pNext) {
        const QTabBar *pTabs = pArea->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly);
        const int nTab = pTabs ? pTabs->currentIndex() : -1;
        pNext = nTab >= 0 && nTab < aWindows.size() ? aWindows[nTab] : aWindows.last();
    }
    pNext->showMaximized();
    pArea->setActiveSubWindow(pNext);
}

void CChildFrame::ShowSessionWindow()
{
    if (m_bRetired || !m_pConsole)
        return;
    QMdiArea *pArea = mdiArea();
    if (!pArea) {
        pArea = m_pArea;
        if (!pArea)
            return;
        pArea->addSubWindow(this);
        SetSessionTitle(m_strTitle);
        // The close closed the console too, which hid it.
        m_pConsole->show();
        showMaximized();
    }
    pArea->setActiveSubWindow(this);
}

void CChildFrame::CloseSessionWindow()
{
    if (QThread::currentThread() != thread()) {
        // The record that asks holds no stop signal: the wait ends when the window
        // thread has run the close, or drops it with this frame.
        CallOnGuiThread(this, -1, [this] { CloseSessionWindow(); });
        return;
    }
    m_bRetired = true;
    close();
    delete this;
}

void CChildFrame::HideSessionWindow()
{
    if (QThread::currentThread() != thread()) {
        CallOnGuiThread(this, -1, [this] { HideSessionWindow(); });
        return;
    }
    m_bRetired = true;
    close();
    // The user may have closed the window before: its console goes all the same.
    ReleaseConsole();
}

// A frame outside any tabbed area shows the title alone. In a tabbed area the tab
// shows the title too; it is set here as well because the area would copy the title
// with any '&' taken for a shortcut marker.
void CChildFrame::SetSessionTitle(const QString &strTitle)
{
    m_strTitle = strTitle;
    // Qt takes "[*]" in a title for its modified marker and would hide it.
    setWindowTitle(QString(strTitle).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    QMdiArea *pArea = mdiArea();
    QTabBar *pTabs =
        pArea ? pArea->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!pTabs)
        return;
    // The area keeps its tabs in the order of its windows by creation (or as moved).
    const QList<QMdiSubWindow *> aWindows = pArea->subWindowList(QMdiArea::CreationOrder);
    const qsizetype nIndex = aWindows.indexOf(this);
    if (nIndex >= 0 && aWindows.size() == pTabs->count())
        pTabs->setTabText(int(nIndex), QString(strTitle).replace(u'&', QStringLiteral("&&")));
}

bool CChildFrame::OnCmdMsg(int nId)
{
    if (m_pConsole && m_pConsole->OnCmdMsg(nId))
        return true;
    if (nId == ID_FILE_CLOSE) {
        close();
        return true;
    }
    return false;
}

std::optional<bool> CChildFrame::IsCommandEnabled(int nId) const
{
    if (m_pConsole) {
        if (const std::optional<bool> bEnabled = m_pConsole->IsCommandEnabled(nId))
            return bEnabled;
    }
    if (nId == ID_FILE_CLOSE)
        return true;
    return std::nullopt;
}
