#pragma once

#include <QIcon>
#include <QList>
#include <QTreeWidget>

#include <functional>

struct _TUNDATA;
class CStateImageDelegate;

// The Explorer's tree: one item per entry with the entry's address as the item's
// data, a normal image by kind and a state image by connection state. A left-button
// press is reported to the pane before the tree handles it, and a context-menu
// request first selects the item under the mouse.
class CViewTree : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int kDataRole = Qt::UserRole;

    explicit CViewTree(QWidget *pParent = nullptr);

    // The item images are set per item (setIcon); the state images are drawn by
    // the tree's delegate.
    void SetStateImages(const QList<QIcon> &aState);

    static _TUNDATA *GetItemData(const QTreeWidgetItem *pItem);
    static void SetItemData(QTreeWidgetItem *pItem, _TUNDATA *pData);
    static int GetItemState(const QTreeWidgetItem *pItem);
    static void SetItemState(QTreeWidgetItem *pItem, int nState);

    // The item whose state image, image or label is at pos (viewport coordinates);
    // null over empty space, the expand button or the blank right of a label.
    QTreeWidgetItem *HitTest(const QPoint &pos) const;

    // Builds an item's tool tip when it is asked for (its figures change all
    // the time); without one, or when it gives nothing, the item's own tip shows.
    using ToolTipProvider = std::function<QString(QTreeWidgetItem *pItem)>;
    void SetToolTipProvider(ToolTipProvider fnProvider) { m_fnToolTip = std::move(fnProvider); }

Q_SIGNALS:
    void LeftButtonPressed(const QPoint &pos);
    void ContextMenuRequested(const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
    void contextMenuEvent(QContextMenuEvent *pEvent) override;
    bool viewportEvent(QEvent *pEvent) override;

private:
    CStateImageDelegate *m_pDelegate;
    ToolTipProvider m_fnToolTip;
};
