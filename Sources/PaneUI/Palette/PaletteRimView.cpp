#include "PaneUI/Palette/PaletteRimView.h"

#include "PaneUI/Palette/PaletteSurfaceMetrics.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QEvent>
#include <QPainter>

namespace zorvik::paneui {

PaletteRimView::PaletteRimView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void PaletteRimView::refresh() {
    color_ = ZorvikTheme::cardBorder();
    update();
}

void PaletteRimView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color_, PaletteSurfaceMetrics::rimWidth));
    const qreal half = PaletteSurfaceMetrics::rimWidth / 2;
    const qreal radius = PaletteSurfaceMetrics::cornerRadius - half;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius, radius);
}

void PaletteRimView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh();
}

}  // namespace zorvik::paneui
