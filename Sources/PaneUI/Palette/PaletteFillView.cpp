#include "PaneUI/Palette/PaletteFillView.h"

#include <QEvent>
#include <QPainter>

namespace zorvik::paneui {

PaletteFillView::PaletteFillView(PaletteColor fill, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), cornerRadius_(cornerRadius) {
    refresh();
}

void PaletteFillView::setFill(PaletteColor fill) { fill_ = std::move(fill); }

void PaletteFillView::refresh() {
    shown_ = fill_ ? fill_() : QColor(Qt::transparent);
    update();
}

void PaletteFillView::paintEvent(QPaintEvent*) {
    if (shown_.alpha() == 0) return;
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shown_);
    if (cornerRadius_ <= 0) {
        painter.fillRect(rect(), shown_);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

void PaletteFillView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh();
}

}  // namespace zorvik::paneui
