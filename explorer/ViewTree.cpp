/*
 * A single-column tree that ties each item to an entry pointer and a state number, both kept as
 * item data. The state number is what the delegate reads when it paints, so setting it is enough
 * to change the image. Mouse presses and context menu requests go out as signals, and tool tip
 * texts come from a callback, so the tree itself needs no knowledge of what an entry contains.
 */
#include "explorer/ViewTree.h"

#include "explorer/StateImageDelegate.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

CViewTree::CViewTree(QWidget *pParent)
    : QTreeWidget(pParent), m_pDelegate(new CStateImageDelegate(this))
{
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(CStateImageDelegate::kImageSize, CStateImageDelegate::kImageSize));
    setItemDelegate(m_pDelegate);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void CViewTree::SetStateImages(const QList<QIcon> &aState)
{
    m_pDelegate->SetImages(aState);
    // The new images do not touch the items' data, so the repaint has to be asked for.
    viewport()->update();
}

_TUNDATA *CViewTree::GetItemData(const QTreeWidgetItem *pItem)
{
    // A null item, or one that was given no entry, yields null. The item holds only the address
    // and does not own the entry.
    return pItem ? reinterpret_cast<_TUNDATA *>(pItem->data(0, kDataRole).value<quintptr>())
                 : nullptr;
}

void CViewTree::SetItemData(QTreeWidgetItem *pItem, _TUNDATA *pData)
{
    pItem->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(pData)));
}

int CViewTree::GetItemState(const QTreeWidgetItem *pItem)
{
    return pItem->data(0, CStateImageDelegate::kStateRole).toInt();
}

void CViewTree::SetItemState(QTreeWidgetItem *pItem, int nState)
{
    // An unchanged state is not written again, which spares a change notification and a repaint.
    if (GetItemState(pItem) != nState)
        pItem->setData(0, CStateImageDelegate::kStateRole, nState);
}

QTreeWidgetItem *CViewTree::HitTest(const QPoint &pos) const
{
    QTreeWidgetItem *pItem = itemAt(pos);
    if (!pItem)
        return nullptr;
    const QModelIndex index = indexFromItem(pItem);
    const QRect cell = visualRect(index);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = cell;
    // itemAt() also matches the empty part of a row, so the hit is narrowed to the width the
    // delegate asks for. That width includes the state slot, so a press on the state image counts
    // as a hit.
    const int nContentWidth = itemDelegate()->sizeHint(option, index).width();
    return pos.x() >= cell.left() && pos.x() < cell.left() + nContentWidth ? pItem : nullptr;
}

void CViewTree::mousePressEvent(QMouseEvent *pEvent)
{
    // Sent before the base class handles the press, so directly connected slots still see the old
    // selection.
    if (pEvent->button() == Qt::LeftButton)
        Q_EMIT LeftButtonPressed(pEvent->position().toPoint());
    QTreeWidget::mousePressEvent(pEvent);
}

void CViewTree::contextMenuEvent(QContextMenuEvent *pEvent)
{
    // From the keyboard the menu is for the selection as it stands.
    if (pEvent->reason() == QContextMenuEvent::Mouse) {
        // A right click selects the item under it first, so that the menu applies to that item;
        // over empty space the current item is left alone.
        if (QTreeWidgetItem *pItem = itemAt(pEvent->pos()))
            setCurrentItem(pItem);
    }
    setFocus(Qt::PopupFocusReason);
    Q_EMIT ContextMenuRequested(pEvent->globalPos());
    pEvent->accept();
}

bool CViewTree::viewportEvent(QEvent *pEvent)
{
    if (pEvent->type() == QEvent::ToolTip && m_fnToolTip) {
        const auto *pHelp = static_cast<QHelpEvent *>(pEvent);
        if (QTreeWidgetItem *pItem = itemAt(pHelp->pos())) {
            const QString strTip = m_fnToolTip(pItem);
            if (!strTip.isEmpty()) {
                // The item's rectangle makes the tip vanish once the mouse leaves that item. An
                // empty text falls through to the base class.
                QToolTip::showText(pHelp->globalPos(), strTip, viewport(), visualItemRect(pItem));
                return true;
            }
        }
    }
    return QTreeWidget::viewportEvent(pEvent);
}
