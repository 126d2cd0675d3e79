#pragma once

#include <QIcon>
#include <QList>
#include <QStyledItemDelegate>

// Draws an item's state image in a slot of its own to the left of its normal image,
// outside the item's own highlight, as tree controls with a state image list do
// (a style that highlights the whole row highlights the slot too).
// The slot is always kept, so that texts line up whether an item has a state or not.
class CStateImageDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The item data role that holds the state image's index.
    static constexpr int kStateRole = Qt::UserRole + 1;
    static constexpr int kImageSize = 16;
    static constexpr int kSlotWidth = kImageSize + 2;

    explicit CStateImageDelegate(QObject *pParent = nullptr) : QStyledItemDelegate(pParent) {}

    void SetImages(const QList<QIcon> &aImages) { m_aImages = aImages; }

    void paint(QPainter *pPainter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QList<QIcon> m_aImages;
};
