#include "PaneUI/Palette/PaletteFillView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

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

void PaletteFillView::setBackdrop(QImage blurred, QWidget* host) {
    backdrop_ = std::move(blurred);
    host_ = host;
    update();
}

void PaletteFillView::paintEvent(QPaintEvent*) {
    if (shown_.alpha() == 0) return;
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    if (shown_.alpha() < 255 && hasBackdrop() && host_->isAncestorOf(this)) {
        painter.save();
        if (cornerRadius_ > 0) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipPath(shape);
        }
        // The backdrop covers the host; its picture may be smaller (taken scaled down).
        const QPoint origin = mapTo(host_.data(), QPoint(0, 0));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(-origin, host_->size()), backdrop_);
        painter.restore();
    }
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
