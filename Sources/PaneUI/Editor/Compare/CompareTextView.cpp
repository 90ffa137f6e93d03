#include "PaneUI/Editor/Compare/CompareTextView.h"

#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScrollBar>

#include <algorithm>

namespace zorvik::paneui {

CompareFrameView::CompareFrameView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("editor.compare.frame"));
    hide();
}

int CompareFrameView::lineWidth() { return currentAppearance().increaseContrast ? 3 : 2; }

void CompareFrameView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal width = lineWidth();
    QPen pen(ZorvikTheme::color(ThemeRole::accentEdge), width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the line so the whole line lies inside the bounds.
    painter.drawRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

CompareTextView::CompareTextView(QWidget* parent) : EditorTextView(parent) {
    setReadOnly(true);
    setWrapping(false);
    setLineNumbersVisible(false);
    setBreaksAtLineFeedsOnly(true);
    setBackgroundFillsRows(true);
    setFont(ZorvikTheme::monoFont());
    setMinimumWidth(0);
    frame_ = new CompareFrameView(viewport());
}

void CompareTextView::setCurrentFrameRange(std::optional<CompareRange> range) {
    frameRange_ = range;
    refreshFrame();
}

void CompareTextView::refreshFrame() {
    if (refreshing_) return;
    refreshing_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{refreshing_};
    if (!frameRange_ || frameRange_->length < 1) {
        frame_->hide();
        return;
    }
    const auto first = lineRect(frameRange_->location);
    const auto last = lineRect(frameRange_->end() - 1);
    if (!first || !last) {
        frame_->hide();
        return;
    }
    const int top = std::min(first->top(), last->top());
    const int bottom = std::max(first->bottom(), last->bottom());
    frame_->setGeometry(0, top, viewport()->width(), bottom - top + 1);
    frame_->show();
    frame_->raise();
    frame_->update();
}

void CompareTextView::scrollRangeToVisible(const CompareRange& range) {
    // A hidden view has no height of its own yet: measured by it, even a short text would scroll
    // its first lines away.
    if (!isVisible()) {
        pendingScroll_ = range;
        return;
    }
    pendingScroll_.reset();
    if (range.location > length()) return;
    const std::int64_t first0 = lineIndex().lineOf(range.location) - 1;
    const std::int64_t last0 = lineIndex().lineOf(std::max(range.location, range.end() - 1)) - 1;
    QScrollBar* bar = verticalScrollBar();
    const std::int64_t top = bar->value();
    const std::int64_t rows =
        std::max<std::int64_t>(1, (viewport()->height() - 4) / std::max(1, QFontMetrics(font()).height()));
    std::int64_t target = top;
    if (first0 < top) target = first0;
    else if (last0 >= top + rows) target = std::min(first0, last0 - rows + 1);
    if (target != top) bar->setValue(static_cast<int>(target));
}

void CompareTextView::resizeEvent(QResizeEvent* event) {
    EditorTextView::resizeEvent(event);
    scrollPendingRange();
    if (frameRange_) refreshFrame();
}

void CompareTextView::showEvent(QShowEvent* event) {
    EditorTextView::showEvent(event);
    scrollPendingRange();
    if (frameRange_) refreshFrame();
}

void CompareTextView::scrollPendingRange() {
    if (!pendingScroll_ || !isVisible()) return;
    const CompareRange range = *pendingScroll_;
    scrollRangeToVisible(range);
}

void CompareTextView::scrollContentsBy(int dx, int dy) {
    EditorTextView::scrollContentsBy(dx, dy);
    if (frameRange_) refreshFrame();
}

CompareDividerView::CompareDividerView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("compare.divider"));
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
}

void CompareDividerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ZorvikTheme::color(ThemeRole::boundaryEdge));
}

}  // namespace zorvik::paneui
