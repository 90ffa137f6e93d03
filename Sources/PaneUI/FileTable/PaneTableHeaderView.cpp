#include "PaneUI/FileTable/PaneTableHeaderView.h"

#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace zorvik::paneui {

namespace {
constexpr int indicatorSide = 10;
}

int PaneTableHeaderView::fixedHeight() { return ZorvikTheme::listHeaderHeight(); }

PaneTableHeaderView::PaneTableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setMinimumSectionSize(16);
    setFixedHeight(fixedHeight());
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize PaneTableHeaderView::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(fixedHeight());
    return size;
}

void PaneTableHeaderView::setSortIndicatorSection(std::optional<int> section, bool ascending) {
    if (sortSection_ == section && ascending_ == ascending) return;
    sortSection_ = section;
    ascending_ = ascending;
    viewport()->update();
}

bool PaneTableHeaderView::isLastVisible(int logicalIndex) const {
    for (int visual = count() - 1; visual >= 0; --visual) {
        const int logical = this->logicalIndex(visual);
        if (!isSectionHidden(logical)) return logical == logicalIndex;
    }
    return false;
}

void PaneTableHeaderView::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        const QRect rect = event->rect().intersected(viewport()->rect());
        if (rect.isEmpty()) return;
        painter.fillRect(rect, ZorvikTheme::color(ThemeRole::listHeaderBackground));
    }
    QHeaderView::paintEvent(event);
    QPainter painter(viewport());
    const QColor edge = ZorvikTheme::color(ThemeRole::listHeaderEdge);
    painter.fillRect(QRect(0, 0, viewport()->width(), 1), edge);
    painter.fillRect(QRect(0, viewport()->height() - 1, viewport()->width(), 1), edge);
}

void PaneTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, ZorvikTheme::color(ThemeRole::listHeaderBackground));
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), ZorvikTheme::color(ThemeRole::listHeaderEdge));
    const bool noSeparator = (hasNoSeparator && hasNoSeparator(logicalIndex)) || isLastVisible(logicalIndex);
    if (!noSeparator) {
        painter->fillRect(QRect(rect.right(), rect.top() + 5, 1, std::max(0, rect.height() - 10)),
                          ZorvikTheme::color(ThemeRole::listHeaderSeparator));
    }
    const bool hasIndicator = sortSection_ == logicalIndex;
    QRect indicator;
    if (hasIndicator) {
        indicator = QRect(rect.right() - 5 - indicatorSide, rect.center().y() - indicatorSide / 2 + 1, indicatorSide,
                          indicatorSide);
        const QPixmap chevron = SymbolImages::tinted(ascending_ ? "chevron.up" : "chevron.down",
                                                     QSize(indicatorSide, indicatorSide),
                                                     ZorvikTheme::color(ThemeRole::listHeaderSortIndicator),
                                                     devicePixelRatioF());
        if (!chevron.isNull()) painter->drawPixmap(indicator.topLeft(), chevron);
    }
    const QString text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    if (!text.isEmpty()) {
        QFont font = ZorvikTheme::bodyFont();
        painter->setFont(font);
        painter->setPen(ZorvikTheme::color(ThemeRole::listHeaderText));
        const int margin = textMargins / 2;
        const int right = hasIndicator ? indicator.left() - 2 : rect.right() - margin;
        const QRect textRect(rect.left() + margin, rect.top(), std::max(0, right - rect.left() - margin),
                             rect.height());
        const QFontMetrics metrics(font);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(text, Qt::ElideRight, textRect.width()));
    }
    if (pressed_ == logicalIndex) painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 3), ZorvikTheme::accent());
    painter->restore();
}

void PaneTableHeaderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int logical = logicalIndexAt(event->position().toPoint());
        pressed_ = logical >= 0 ? std::optional(logical) : std::nullopt;
        viewport()->update();
    }
    QHeaderView::mousePressEvent(event);
}

void PaneTableHeaderView::mouseReleaseEvent(QMouseEvent* event) {
    QHeaderView::mouseReleaseEvent(event);
    if (pressed_) {
        pressed_.reset();
        viewport()->update();
    }
}

void PaneTableHeaderView::contextMenuEvent(QContextMenuEvent* event) {
    if (!menuProvider) {
        event->ignore();
        return;
    }
    std::unique_ptr<QMenu> menu = menuProvider();
    if (!menu) return;
    event->accept();
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

}  // namespace zorvik::paneui
