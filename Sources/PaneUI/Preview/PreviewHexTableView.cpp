#include "PaneUI/Preview/PreviewHexTableView.h"

#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QStyledItemDelegate>

#include <cmath>

namespace zorvik::paneui {

namespace {

// Draws a cell's text in the preview's colours with 3 px of the 6 px column spacing on either
// side, over the table's background; a selected row is filled across its whole width.
class CellDelegate final : public QStyledItemDelegate {
public:
    explicit CellDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const bool focused = view_->hasFocus();
        if (selected) {
            painter->fillRect(option.rect, focused ? ZorvikTheme::accent()
                                                   : option.palette.color(QPalette::Inactive, QPalette::Highlight));
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty()) return;
        const QRect box = option.rect.adjusted(3, 0, -3, 0);
        const QFont font = view_->font();
        const QFontMetrics metrics(font);
        painter->save();
        painter->setFont(font);
        painter->setPen(PreviewHexTableView::cellTextColor(selected, focused));
        painter->setClipRect(box);
        const QString shown = view_->textElideMode() == Qt::ElideNone
                                  ? text
                                  : metrics.elidedText(text, view_->textElideMode(), box.width());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter->restore();
    }

private:
    QAbstractItemView* view_;
};

}  // namespace

PreviewHexTableView::PreviewHexTableView(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new CellDelegate(this));
    setShowGrid(false);
    setAlternatingRowColors(false);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(22);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

PreviewHexTableView::~PreviewHexTableView() = default;

int PreviewHexTableView::rowStride() const { return verticalHeader()->defaultSectionSize(); }

std::vector<QRect> PreviewHexTableView::stripeBands(const QRect& clip, const QRect& bounds, int stride) {
    std::vector<QRect> bands;
    const QRect r = clip.intersected(bounds);
    if (r.isEmpty() || stride <= 0) return bands;
    // Rows i with i·stride < r.bottom+1 and (i+1)·stride > r.top.
    const int first = r.top() / stride;
    const int last = (r.bottom() + 1 + stride - 1) / stride;  // exclusive
    for (int i = first; i < last; ++i) {
        if (i % 2 == 0) continue;
        const QRect band = QRect(r.left(), i * stride, r.width(), stride).intersected(r);
        if (!band.isEmpty()) bands.push_back(band);
    }
    return bands;
}

QColor PreviewHexTableView::cellTextColor(bool selected, bool focused) {
    return selected && focused ? ZorvikTheme::onAccent() : ZorvikTheme::text();
}

void PreviewHexTableView::paintBackground(QPainter& painter, const QRect& clip) {
    painter.fillRect(clip, ZorvikTheme::cardBackground());
    // Stripes are counted from the first row, so they move with the scrolled content.
    const QPoint shift(horizontalOffset(), verticalOffset());
    const QRect content = clip.translated(shift);
    const QRect bounds(QPoint(0, 0) + shift, viewport()->size());
    const QColor stripe = ZorvikTheme::rowAlternate();
    for (const QRect& band : stripeBands(content, bounds, rowStride())) painter.fillRect(band.translated(-shift), stripe);
}

bool PreviewHexTableView::viewportEvent(QEvent* event) {
    const bool handled = QTableView::viewportEvent(event);
    if (event->type() == QEvent::Resize && onViewportWidth) onViewportWidth(viewport()->width());
    return handled;
}

void PreviewHexTableView::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        paintBackground(painter, event->rect());
    }
    QTableView::paintEvent(event);
}

bool PreviewHexTableView::event(QEvent* event) {
    if (onKeyChord && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        if (KeyPressRouting::routeKeyEvent(*event, keyEquivalent_, *keyChords, onKeyChord, isChordBound, hasFocus(),
                                           [this](QKeyEvent* key) { keyPressEvent(key); }))
            return true;
    }
    return QTableView::event(event);
}

void PreviewHexTableView::keyPressEvent(QKeyEvent* event) {
    if (!onKeyChord) {
        handleDeclined(*event);
        return;
    }
    QPointer<PreviewHexTableView> self(this);
    KeyPressRouting::enqueuePress(*keyChords, onKeyChord, *event, this, [self](QKeyEvent& key, bool) {
        if (self) self->handleDeclined(key);
    });
}

void PreviewHexTableView::keyboardSearch(const QString&) {}

void PreviewHexTableView::settleLayout() {
    executeDelayedItemsLayout();
    updateGeometries();
}

void PreviewHexTableView::copy() {
    if (onCopy) onCopy();
}

void PreviewHexTableView::handleDeclined(QKeyEvent& event) { QTableView::keyPressEvent(&event); }

void PreviewHexTableView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
    if (onBecomeFirstResponder) onBecomeFirstResponder();
}

void PreviewHexTableView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

}  // namespace zorvik::paneui
