#pragma once
// Paints the cells of a compare list from its model: the label in its colour and font, elided in
// the middle, and in the right list's path column the note beside it, which gives way last.

#include <QStyledItemDelegate>

namespace zorvik::paneui {

class CompareListDelegate final : public QStyledItemDelegate {
public:
    static constexpr int rowHeight = 29;
    static constexpr int noteSpacing = 6;
    static constexpr int inset = 2;
    static constexpr int sizeGap = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zorvik::paneui
