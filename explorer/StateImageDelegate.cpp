#include "explorer/StateImageDelegate.h"

#include <QPainter>

#include <algorithm>

void CStateImageDelegate::paint(QPainter *pPainter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const int nState = index.data(kStateRole).toInt();
    if (nState > 0 && nState < m_aImages.size()) {
        const QRect slot(option.rect.left(), option.rect.top(), kImageSize, option.rect.height());
        m_aImages[nState].paint(pPainter, slot, Qt::AlignCenter);
    }
    QStyleOptionViewItem rest(option);
    rest.rect.setLeft(option.rect.left() + kSlotWidth);
    QStyledItemDelegate::paint(pPainter, rest, index);
}

QSize CStateImageDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width() + kSlotWidth, std::max(size.height(), kImageSize)};
}
