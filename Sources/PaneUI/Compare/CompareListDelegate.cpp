#include "PaneUI/Compare/CompareListDelegate.h"

#include "PaneUI/Compare/CompareListModel.h"
#include "PaneUI/FileTable/PaneCellDelegate.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace zorvik::paneui {

void CompareListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString note = index.data(CompareListModel::noteRole).toString();
    if (text.isEmpty() && note.isEmpty()) return;
    painter->save();
    const int fontKind = index.data(CompareListModel::fontRole).toInt();
    const QFont font = fontKind == 2 ? ZorvikTheme::bodyBoldFont()
                                     : (fontKind == 1 ? ZorvikTheme::numericFont() : ZorvikTheme::bodyFont());
    const QVariant role = index.data(CompareListModel::colorRole);
    const QColor color = ZorvikTheme::color(role.isValid() ? static_cast<ThemeRole>(role.toInt()) : ThemeRole::text);
    const int alignment = index.data(Qt::TextAlignmentRole).toInt();
    QRect rect = option.rect.adjusted(inset, 0, -inset, 0);
    // A right-aligned size keeps a gap to the date after it.
    if (index.column() == CompareListModel::size) rect.adjust(0, 0, -sizeGap, 0);

    if (!note.isEmpty()) {
        // The note keeps its width; the path gives way first.
        const QFont noteFont = ZorvikTheme::captionFont();
        const int noteWidth = std::min(QFontMetrics(noteFont).horizontalAdvance(note), rect.width());
        const int textWidth = text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text);
        const int labelWidth = std::max(0, std::min(textWidth, rect.width() - noteWidth - noteSpacing));
        painter->setFont(font);
        painter->setPen(color);
        PaneCellDelegate::drawCellText(*painter, QRect(rect.left(), rect.top(), labelWidth, rect.height()), text,
                                       Qt::ElideMiddle, false,
                                       index.data(CompareListModel::symbolsRole).value<QList<int>>());
        const int noteLeft = rect.left() + labelWidth + (labelWidth > 0 ? noteSpacing : 0);
        painter->setFont(noteFont);
        painter->setPen(ZorvikTheme::color(ThemeRole::hidden));
        PaneCellDelegate::drawCellText(*painter, QRect(noteLeft, rect.top(), rect.right() - noteLeft + 1, rect.height()),
                                       note, Qt::ElideRight, false);
        painter->restore();
        return;
    }

    painter->setFont(font);
    painter->setPen(color);
    if (alignment & Qt::AlignHCenter) {
        painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    } else {
        PaneCellDelegate::drawCellText(*painter, rect, text, Qt::ElideMiddle, (alignment & Qt::AlignRight) != 0,
                                       index.data(CompareListModel::symbolsRole).value<QList<int>>());
    }
    painter->restore();
}

QSize CompareListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(40, rowHeight);
}

}  // namespace zorvik::paneui
