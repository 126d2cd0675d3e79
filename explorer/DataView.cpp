#include "explorer/DataView.h"

#include "explorer/DataViewToolBar.h"
#include "explorer/ViewTree.h"
#include "model/SessionInterfaces.h"
#include "resources/CommandTables.h"
#include "resources/ImageStrip.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"

#include <QAction>
#include <QFrame>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int kCommands[] = {ID_ADD_SERVER, ID_ADD_TUNNEL, ID_DELETE_ITEM, ID_EDIT_ITEM,
                             ID_MOVE_UP,    ID_MOVE_DOWN,  ID_CONNECT,     ID_DISCONNECT};

// The first busy frame of the turning arrow and the last one, and how long a
// frame shows.
constexpr int kFirstBusyImage = 4;
constexpr int kLastBusyImage = 7;
constexpr int kBusyFrameMs = 200;

// In words what the state image shows, for the item's tool tip; an entry
// without a state (a tunnel that works, the Internet node) has none.
QString StateToolTip(uint32_t nState)
{
    if (nState == ST_IDLE)
        return {};
    if (nState == ST_WAITING)
        return QStringLiteral("waiting to reconnect");
    return CTunModel::StateName(nState);
}

} // namespace

CDataView::CDataView(CTunDocument &document, QWidget *pParent)
    : QDockWidget(pParent), m_document(document), m_wndTree(new CViewTree),
      m_wndToolBar(new CDataViewToolBar), m_pMenu(new QMenu(this)), m_busyTimer(this)
{
    setWindowTitle(StringTable::Load(IDS_TUNNELS_VIEW));
    setObjectName(QStringLiteral("TunnelsView"));

    // The toolbar on top at its natural height; below it the tree in a one-pixel
    // frame of the shadow colour.
    auto *pContent = new QWidget;
    auto *pLayout = new QVBoxLayout(pContent);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(m_wndToolBar);
    auto *pFrame = new QFrame;
    pFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    pFrame->setLineWidth(1);
    QPalette framePalette = pFrame->palette();
    framePalette.setColor(QPalette::WindowText, framePalette.color(QPalette::Dark));
    pFrame->setPalette(framePalette);
    auto *pFrameLayout = new QVBoxLayout(pFrame);
    pFrameLayout->setContentsMargins(0, 0, 0, 0);
    m_wndTree->setFrameShape(QFrame::NoFrame);
    pFrameLayout->addWidget(m_wndTree);
    pLayout->addWidget(pFrame, 1);
    pContent->setFocusProxy(m_wndTree);
    setFocusProxy(m_wndTree);
    setWidget(pContent);

    CreateActions();

    m_imgNormal = ImageStrip::Load(IDB_TUNNEL_IMAGES);
    m_wndTree->SetStateImages(ImageStrip::Load(IDB_STATE_IMAGES));

    connect(m_wndTree, &CViewTree::LeftButtonPressed, this, &CDataView::OnTreeLeftButton);
    connect(m_wndTree, &CViewTree::ContextMenuRequested, this, &CDataView::OnTreeContextMenu);
    connect(m_wndTree, &QTreeWidget::currentItemChanged, this, &CDataView::UpdateCommandStates);

    // The pane learns of every change from the document and its host.
    CSessionHost &host = m_document.Host();
    connect(&host, &CSessionHost::StateChanged, this, &CDataView::OnStateChanged);
    connect(&host, &CSessionHost::TextChanged, this, &CDataView::OnTextChanged);
    connect(&host, &CSessionHost::JobsEnded, this, &CDataView::UpdateCommandStates);
    connect(&m_document, &CTunDocument::TreeReset, this, [this] {
        RebuildTree();
        UpdateCommandStates();
    });
    connect(&m_document, &CTunDocument::EntryAdded, this, &CDataView::OnEntryAdded);
    connect(&m_document, &CTunDocument::EntryRemoving, this, &CDataView::OnEntryRemoving);
    connect(&m_document, &CTunDocument::EntryEdited, this, &CDataView::OnTextChanged);
    connect(&m_document, &CTunDocument::EntryMoved, this, &CDataView::OnEntryMoved);
    m_document.SetConsoleFactory([this](_TUNDATA *pData) { return CreateSessionWindow(pData); });
    m_wndTree->SetToolTipProvider(
        [this](QTreeWidgetItem *pItem) { return ToolTipFor(CViewTree::GetItemData(pItem)); });
    m_busyTimer.setInterval(kBusyFrameMs);
    connect(&m_busyTimer, &QTimer::timeout, this, &CDataView::TurnBusyArrows);

    RebuildTree();
    UpdateCommandStates();
}

CDataView::~CDataView()
{
    // The document lives on; its servers' windows go with the window area, and
    // nothing makes new ones for this pane any more.
    m_document.SetConsoleFactory({});
    m_busyItems.clear();
    m_wndTree->clear();
}

void CDataView::CreateActions()
{
    const MenuRes *pMenu = FindMenuRes(IDR_POPUP_EXPLORER);
    for (const int nId : kCommands) {
        auto *pAction = new QAction(this);
        pAction->setData(nId);
        pAction->setStatusTip(StringTable::StatusText(nId));
        pAction->setToolTip(StringTable::ToolTipText(nId));
        connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
        m_aActions.insert(nId, pAction);
    }
    m_wndToolBar->LoadToolBar(IDR_EXPLORER, [this](int nId) { return Action(nId); });

    // Keys for the commands on the selected entry. They belong to the pane, so they
    // work while the tree has the focus and never reach into a session window; the
    // context menu shows them.
    const std::pair<int, QList<QKeySequence>> aKeys[] = {
        {ID_DELETE_ITEM, QKeySequence::keyBindings(QKeySequence::Delete)},
        {ID_EDIT_ITEM, {Qt::Key_F2}},
        {ID_CONNECT, {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}},
        {ID_DISCONNECT,
         {Qt::CTRL | Qt::SHIFT | Qt::Key_Return, Qt::CTRL | Qt::SHIFT | Qt::Key_Enter}},
    };
    for (const auto &[nId, aSequences] : aKeys) {
        QAction *pAction = Action(nId);
        pAction->setShortcuts(aSequences);
        pAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        pAction->setShortcutVisibleInContextMenu(true);
        addAction(pAction);
    }

    m_pMenu->setTitle(QString::fromUtf8(pMenu->pszTitle));
    for (const MenuItemRes &item : pMenu->items) {
        if (item.nId == 0) {
            m_pMenu->addSeparator();
            continue;
        }
        QAction *pAction = Action(item.nId);
        pAction->setText(QString::fromUtf8(item.pszText));
        m_pMenu->addAction(pAction);
    }
    connect(m_pMenu, &QMenu::aboutToShow, this, &CDataView::UpdateCommandStates);
}

void CDataView::SetSessionWindowFactory(SessionWindowFactory fnFactory)
{
    m_fnSessionWindow = std::move(fnFactory);
}

QTreeWidgetItem *CDataView::InsertTree(_TUNDATA *pData, QTreeWidgetItem *pParentItem, int nIndex)
{
    auto *pItem = new QTreeWidgetItem;
    pItem->setText(0, CTunModel::GetText(pData));
    if (pData->nType >= 0 && pData->nType < m_imgNormal.size())
        pItem->setIcon(0, m_imgNormal[pData->nType]);
    if (pData->nType == TUN_INTERNET) {
        QFont font = pItem->font(0);
        font.setBold(true);
        pItem->setFont(0, font);
    }
    CViewTree::SetItemData(pItem, pData);
    ShowState(pItem, pData->GetState());
    if (pParentItem)
        pParentItem->insertChild(nIndex, pItem);
    else
        m_wndTree->insertTopLevelItem(nIndex, pItem);
    int nChild = 0;
    for (_TUNDATA *pChild : pData->aChildren)
        InsertTree(pChild, pItem, nChild++);
    return pItem;
}

void CDataView::RebuildTree()
{
    m_busyItems.clear();
    m_wndTree->clear();
    if (_TUNDATA *pInternet = m_document.Internet()) {
        QTreeWidgetItem *pTop = InsertTree(pInternet, nullptr, 0);
        pTop->setExpanded(true);
    }
}

QTreeWidgetItem *CDataView::FindItem(const _TUNDATA *pData) const
{
    for (QTreeWidgetItemIterator it(m_wndTree); *it; ++it) {
        if (CViewTree::GetItemData(*it) == pData)
            return *it;
    }
    return nullptr;
}

_TUNDATA *CDataView::GetSelectedData() const
{
    return CViewTree::GetItemData(m_wndTree->currentItem());
}

CStdOut *CDataView::CreateSessionWindow(_TUNDATA *pData)
{
    CSessionWindow *pWnd = m_fnSessionWindow ? m_fnSessionWindow(pData) : nullptr;
    pData->pSessionWnd = pWnd;
    if (!pWnd)
        return nullptr; // without a window the session has no console
    pWnd->SetSessionTitle(CTunModel::GetText(pData));
    // Should the window framework ever destroy the window on its own, the entry
    // lets go of it at once rather than keep a dangling pointer.
    if (auto *pObject = dynamic_cast<QObject *>(pWnd)) {
        connect(pObject, &QObject::destroyed, this, [pData, pWnd] {
            if (pData->pSessionWnd != pWnd)
                return;
            pData->pSessionWnd = nullptr;
            if (pData->pSession)
                pData->pSession->SetConsole(nullptr);
        });
    }
    return pWnd->GetStdOut();
}

void CDataView::ShowState(QTreeWidgetItem *pItem, uint32_t nState)
{
    pItem->setToolTip(0, StateToolTip(nState));
    if (nState == ST_BUSY) {
        // The arrow turns from its first frame on.
        CViewTree::SetItemState(pItem, kFirstBusyImage);
        m_busyItems.insert(pItem);
        if (!m_busyTimer.isActive())
            m_busyTimer.start();
        return;
    }
    m_busyItems.remove(pItem);
    CViewTree::SetItemState(pItem, int(nState));
}

void CDataView::TurnBusyArrows()
{
    for (QTreeWidgetItem *pItem : std::as_const(m_busyItems)) {
        const int nImage = CViewTree::GetItemState(pItem);
        CViewTree::SetItemState(pItem, nImage >= kFirstBusyImage && nImage < kLastBusyImage
                                           ? nImage + 1
                                           : kFirstBusyImage);
    }
    if (m_busyItems.isEmpty())
        m_busyTimer.stop();
}

QString CDataView::ToolTipFor(const _TUNDATA *pData)
{
    if (!pData)
        return {};
    const QString strState = StateToolTip(pData->GetState());
    if (!CTunModel::IsTunnel(pData) || pData->pParent->GetState() != ST_CONNECTED)
        return strState;
    const CTrafficMeter::CFigures figures = m_document.Traffic().Figures(pData);
    const QString strFigures =
        !figures.bCounted ? QStringLiteral("traffic not counted (a remote forward's connections "
                                           "are made on the server)")
                          // In: what came out of the tunnel to the program that
                          // connected; out: what that program sent into it.
                          : QStringLiteral("%1 open, %2 in, %3 out")
                                .arg(figures.nOpen)
                                .arg(QLocale().formattedDataSize(qint64(figures.nBytesSent)),
                                     QLocale().formattedDataSize(qint64(figures.nBytesReceived)));
    return strState.isEmpty() ? strFigures : strState + QLatin1Char('\n') + strFigures;
}

void CDataView::OnStateChanged(const CStateChange &change)
{
    if (QTreeWidgetItem *pItem = FindItem(change.pEntry))
        ShowState(pItem, change.nNew);
    UpdateCommandStates();
}

void CDataView::OnTextChanged(_TUNDATA *pData)
{
    // The flag is cleared before the text is built, so that a port a worker
    // stores meanwhile marks the entry again instead of being lost.
    pData->ClearFlags(TUNF_TEXTSTALE);
    const QString strText = CTunModel::GetText(pData);
    if (QTreeWidgetItem *pItem = FindItem(pData))
        pItem->setText(0, strText);
    if (pData->pSessionWnd)
        pData->pSessionWnd->SetSessionTitle(strText);
}

void CDataView::OnEntryAdded(_TUNDATA *pData)
{
    QTreeWidgetItem *pParentItem = FindItem(pData->pParent);
    if (!pParentItem)
        return;
    InsertTree(pData, pParentItem, pParentItem->childCount());
    pParentItem->setExpanded(true);
    UpdateCommandStates();
}

void CDataView::OnEntryRemoving(_TUNDATA *pData)
{
    // The items go first, so that nothing in the tree points to a freed entry while
    // the session windows close.
    QTreeWidgetItem *pItem = FindItem(pData);
    if (!pItem)
        return;
    ForgetBusy(pItem);
    delete pItem;
}

void CDataView::ForgetBusy(QTreeWidgetItem *pItem)
{
    m_busyItems.remove(pItem);
    for (int i = 0; i < pItem->childCount(); ++i)
        ForgetBusy(pItem->child(i));
}

// The entry's item is built anew at its new place, with its subtree collapsed; the
// entry itself, with its session and window, stays as it is.
void CDataView::OnEntryMoved(_TUNDATA *pData)
{
    QTreeWidgetItem *pItem = FindItem(pData);
    QTreeWidgetItem *pParentItem = pItem ? pItem->parent() : nullptr;
    if (!pItem || !pParentItem)
        return;
    const bool bCurrent = m_wndTree->currentItem() == pItem;
    const auto &aSiblings = pData->pParent->aChildren;
    const int nIndex =
        int(std::find(aSiblings.begin(), aSiblings.end(), pData) - aSiblings.begin());
    ForgetBusy(pItem);
    delete pItem;
    QTreeWidgetItem *pNew = InsertTree(pData, pParentItem, nIndex);
    if (bCurrent)
        m_wndTree->setCurrentItem(pNew);
}

void CDataView::SetCaption(const QString &strPath)
{
    setWindowTitle(StringTable::Load(IDS_TUNNELS_VIEW) + QStringLiteral(" - ") +
                   strPath.section(u'/', -1));
}

void CDataView::OnTreeLeftButton(const QPoint &pos)
{
    _TUNDATA *pData = CViewTree::GetItemData(m_wndTree->HitTest(pos));
    if (!pData || !pData->pSessionWnd)
        return;
    // Only a window still in the document area is activated here; one the user
    // closed has left it, and the main window, which hears the same click, brings
    // it back.
    auto *pWindow = dynamic_cast<QMdiSubWindow *>(pData->pSessionWnd);
    if (QMdiArea *pArea = pWindow ? pWindow->mdiArea() : nullptr)
        pArea->setActiveSubWindow(pWindow);
}

void CDataView::OnTreeContextMenu(const QPoint &globalPos)
{
    UpdateCommandStates();
    m_pMenu->popup(globalPos);
}
