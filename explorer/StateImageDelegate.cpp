/*
 * Paints a tree item in two parts: the state image in a slot at the left, then the normal item in
 * what remains of the rectangle. The size hint is widened by the same slot, so the two functions
 * must keep using the same width.
 */
#include "explorer/StateImageDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>

void CStateImageDelegate::paint(QPainter *pPainter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // A style that highlights the selected row out to the tree's lines would
    // leave the slot as a gap in the highlight: there the slot is highlighted too.
    const QWidget *pWidget = option.widget;
    QStyle *pStyle = pWidget ? pWidget->style() : QApplication::style();
    if ((option.state & QStyle::State_Selected) &&
        pStyle->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, &option, pWidget)) {
        // Picks the palette group to match the item's state, so that the slot's colour follows the
        // rest of the row in an inactive or disabled window.
        QPalette::ColorGroup group =
            (option.state & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
        if (group == QPalette::Active && !(option.state & QStyle::State_Active))
            group = QPalette::Inactive;
        pPainter->fillRect(
            QRect(option.rect.left(), option.rect.top(), kSlotWidth, option.rect.height()),
            option.palette.brush(group, QPalette::Highlight));
    }
    const int nState = index.data(kStateRole).toInt();
    // State 0 means no image, so entry 0 of the list is not drawn; an index past the end draws
    // nothing.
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
