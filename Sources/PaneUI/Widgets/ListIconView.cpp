#include "PaneUI/Widgets/ListIconView.h"

#include "PaneUI/Themes/SymbolImages.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

ListIconView::ListIconView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ListIconView::setSymbol(std::string_view name, int side) {
    symbol_ = std::string(name);
    side_ = std::max(side, 1);
    updateGeometry();
    update();
}

void ListIconView::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

QSize ListIconView::sizeHint() const { return {side_, side_}; }

void ListIconView::paintSymbol(QPainter& painter, const QRectF& area, std::string_view name, int side,
                               const QColor& tint) {
    if (area.width() <= 0 || area.height() <= 0 || side <= 0) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QPixmap image = SymbolImages::tinted(name, QSize(side, side), tint, ratio);
    if (image.isNull()) return;
    QSizeF size = image.deviceIndependentSize();
    // Down only, keeping the proportions.
    const qreal scale = std::min({1.0, area.width() / size.width(), area.height() / size.height()});
    size *= scale;
    const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, image, QRectF(QPointF(0, 0), QSizeF(image.size())));
    painter.restore();
}

void ListIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSymbol(painter, QRectF(rect()), symbol_, side_, tint_);
}

}  // namespace zorvik::paneui
