#include "explorer/DataView.h"

#include "explorer/TunItemDlg.h"
#include "explorer/ViewTree.h"
#include "model/SessionInterfaces.h"
#include "resources/Resource.h"

#include <QAction>

#include <algorithm>

namespace {

bool IsServerKind(int32_t nType)
{
    return nType == TUN_SERVER || nType == TUN_CHAINED;
}

} // namespace

bool CDataView::IsCommandEnabled(int nId) const
{
    const _TUNDATA *R = GetSelectedData();
    if (!R)
        return false;
    const bool bServerOrInternet = R->nType == TUN_INTERNET || IsServerKind(R->nType);
    switch (nId) {
    case ID_ADD_SERVER:
        return bServerOrInternet && m_model.IsEditable(R);
    case ID_ADD_TUNNEL:
        return IsServerKind(R->nType) && m_model.IsEditable(R);
    case ID_DELETE_ITEM:
        return R->nType != TUN_INTERNET && m_model.IsEditable(R);
    case ID_EDIT_ITEM:
        return R->nType != TUN_INTERNET && m_model.IsEditable(R);
    case ID_MOVE_UP:
        return m_model.CanMoveUp(R) && m_model.IsEditable(R);
    case ID_MOVE_DOWN:
        return m_model.CanMoveDown(R) && m_model.IsEditable(R);
    case ID_CONNECT:
        return bServerOrInternet && m_model.CanConnect(R);
    case ID_DISCONNECT:
        return bServerOrInternet && m_model.CanDisconnect(R);
    default:
        return false;
    }
}

void CDataView::UpdateCommandStates()
{
    for (auto it = m_aActions.cbegin(); it != m_aActions.cend(); ++it)
        it.value()->setEnabled(IsCommandEnabled(it.key()));
}

bool CDataView::OnCommand(int nId)
{
    if (!IsCommandEnabled(nId))
        return false;
    switch (nId) {
    case ID_ADD_SERVER:
        OnAddServer();
        break;
    case ID_ADD_TUNNEL:
        OnAddTunnel();
        break;
    case ID_DELETE_ITEM:
        OnDeleteItem();
        break;
    case ID_EDIT_ITEM:
        OnEditItem();
        break;
    case ID_MOVE_UP:
        OnMove(-1);
        break;
    case ID_MOVE_DOWN:
        OnMove(1);
        break;
    case ID_CONNECT:
        OnConnect();
        break;
    case ID_DISCONNECT:
        OnDisconnect();
        break;
    default:
        return false;
    }
    UpdateCommandStates();
    return true;
}

bool CDataView::RunItemDialog(CTunItemDlg &dlg)
{
    return dlg.exec() == QDialog::Accepted;
}

void CDataView::OnAddServer()
{
    _TUNDATA *R = GetSelectedData();
    QTreeWidgetItem *pItem = m_wndTree->currentItem();
    CTunItemDlg dlg(this);
    dlg.m_nType = R->nType == TUN_INTERNET ? TUN_SERVER : TUN_CHAINED;
    dlg.m_bLocalhostOnly = 1;
    if (!RunItemDialog(dlg))
        return;
    _TUNDATA *pNew = m_model.Add(dlg.Fields(), R);
    InsertTree(pNew, pItem, pItem->childCount());
    pItem->setExpanded(true);
    CreateSession(pNew);
}

void CDataView::OnAddTunnel()
{
    _TUNDATA *R = GetSelectedData();
    QTreeWidgetItem *pItem = m_wndTree->currentItem();
    CTunItemDlg dlg(this);
    dlg.m_nType = TUN_TUNNEL;
    dlg.m_bLocalhostOnly = 1;
    if (!RunItemDialog(dlg))
        return;
    _TUNDATA *pNew = m_model.Add(dlg.Fields(), R);
    InsertTree(pNew, pItem, pItem->childCount());
    pItem->setExpanded(true);
}

void CDataView::OnDeleteItem()
{
    _TUNDATA *R = GetSelectedData();
    // The items go first, so that nothing in the tree points to a freed entry while
    // the session windows close.
    delete m_wndTree->currentItem();
    m_model.Remove(R);
}

void CDataView::OnEditItem()
{
    _TUNDATA *R = GetSelectedData();
    QTreeWidgetItem *pItem = m_wndTree->currentItem();
    CTunItemDlg dlg(this);
    dlg.SetFields(R->Fields());
    if (!RunItemDialog(dlg))
        return;
    m_model.m_bModified = true;
    CTunFields fields = dlg.Fields();
    fields.nType = R->nType;
    R->SetFields(fields);
    // The port is now the one the user confirmed, not one the client chose, so the
    // next disconnect must not put it back to 0. A forward left at 0 is marked
    // again when the engine stores the port its client reports.
    R->ClearFlags(TUNF_AUTOPORT);
    const QString strText = CTunModel::GetText(R);
    pItem->setText(0, strText);
    if (R->pSessionWnd)
        R->pSessionWnd->SetSessionTitle(strText);
}

// The entry's item is built anew at its new place, with its subtree collapsed; the
// entry itself, with its session and window, stays as it is.
void CDataView::OnMove(int nDelta)
{
    _TUNDATA *R = GetSelectedData();
    QTreeWidgetItem *pItem = m_wndTree->currentItem();
    QTreeWidgetItem *pParentItem = pItem->parent();
    if (!m_model.Move(R, nDelta))
        return;
    const auto &aSiblings = R->pParent->aChildren;
    const int nIndex = int(std::find(aSiblings.begin(), aSiblings.end(), R) - aSiblings.begin());
    delete pItem;
    QTreeWidgetItem *pNew = InsertTree(R, pParentItem, nIndex);
    m_wndTree->setCurrentItem(pNew);
}

void CDataView::OnConnect()
{
    m_host.Connect(GetSelectedData());
}

void CDataView::ConnectAll()
{
    if (m_model.m_pRoot && !m_model.m_pRoot->aChildren.empty())
        m_host.Connect(m_model.m_pRoot->aChildren.front(), true);
}

void CDataView::DisconnectAll()
{
    if (m_model.m_pRoot && !m_model.m_pRoot->aChildren.empty())
        m_host.Disconnect(m_model.m_pRoot->aChildren.front());
}

void CDataView::OnDisconnect()
{
    m_host.Disconnect(GetSelectedData());
}
