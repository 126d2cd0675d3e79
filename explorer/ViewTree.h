#pragma once

#include <QIcon>
#include <QList>
#include <QTreeWidget>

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

Q_SIGNALS:
    void LeftButtonPressed(const QPoint &pos);
    void ContextMenuRequested(const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
    void contextMenuEvent(QContextMenuEvent *pEvent) override;

private:
    CStateImageDelegate *m_pDelegate;
};
