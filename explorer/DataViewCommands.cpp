/*
 * Decides which of the pane's entry commands apply to the selected entry, and runs them.
 * OnCommand() asks IsCommandEnabled() first, then hands over to a handler that fetches the
 * selection again and passes it to the document or its session host. The handlers use the selected
 * entry without a check of their own, so they rely on having come through OnCommand().
 * ConnectAll() and DisconnectAll() need no selection and go straight to the document.
 */
#include "explorer/DataView.h"

#include "explorer/TunItemDlg.h"
#include "explorer/ViewTree.h"
#include "model/SessionInterfaces.h"
#include "resources/Resource.h"

#include <QAction>

namespace {

} // namespace

bool CDataView::IsCommandEnabled(int nId) const
{
    const _TUNDATA *R = GetSelectedData();
    // Without a selection no command is enabled, which is what lets the handlers use
    // GetSelectedData() unchecked.
    if (!R)
        return false;
    const bool bServerOrInternet = R->nType == TUN_INTERNET || CTunModel::IsServer(R);
    switch (nId) {
    case ID_ADD_SERVER:
        return bServerOrInternet && Model().IsEditable(R);
    case ID_ADD_TUNNEL:
        return CTunModel::IsServer(R) && Model().IsEditable(R);
    case ID_DELETE_ITEM:
        return R->nType != TUN_INTERNET && Model().IsEditable(R);
    case ID_EDIT_ITEM:
        return R->nType != TUN_INTERNET && Model().IsEditable(R);
    case ID_MOVE_UP:
        return Model().CanMoveUp(R) && Model().IsEditable(R);
    case ID_MOVE_DOWN:
        return Model().CanMoveDown(R) && Model().IsEditable(R);
    case ID_CONNECT:
        return bServerOrInternet && Model().CanConnect(R);
    case ID_DISCONNECT:
        return bServerOrInternet && Model().CanDisconnect(R);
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
    // The command may have changed the entries, their order or their state, so the rules are
    // evaluated again. This also happens after a cancelled dialog, where it does no harm.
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
    CTunItemDlg dlg(this);
    // The enable rule admits only the Internet node or a server here, so whatever is not the
    // Internet node is a server, and the new entry is chained under it.
    dlg.m_nType = R->nType == TUN_INTERNET ? TUN_SERVER : TUN_CHAINED;
    dlg.m_bLocalhostOnly = 1;
    if (!RunItemDialog(dlg))
        return;
    m_document.Add(dlg.Fields(), R);
}

void CDataView::OnAddTunnel()
{
    _TUNDATA *R = GetSelectedData();
    CTunItemDlg dlg(this);
    dlg.m_nType = TUN_TUNNEL;
    dlg.m_bLocalhostOnly = 1;
    if (!RunItemDialog(dlg))
        return;
    m_document.Add(dlg.Fields(), R);
}

void CDataView::OnDeleteItem()
{
    m_document.Remove(GetSelectedData());
}

void CDataView::OnEditItem()
{
    _TUNDATA *R = GetSelectedData();
    CTunItemDlg dlg(this);
    dlg.SetFields(R->Fields());
    if (!RunItemDialog(dlg))
        return;
    m_document.Edit(R, dlg.Fields());
}

void CDataView::OnMove(int nDelta)
{
    m_document.Move(GetSelectedData(), nDelta);
}

void CDataView::OnConnect()
{
    Host().Connect(GetSelectedData());
}

void CDataView::ConnectAll()
{
    m_document.ConnectAll();
}

void CDataView::DisconnectAll()
{
    m_document.DisconnectAll();
}

void CDataView::OnDisconnect()
{
    Host().Disconnect(GetSelectedData());
}
