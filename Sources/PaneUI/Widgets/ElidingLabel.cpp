#include "PaneUI/Widgets/ElidingLabel.h"

#include "PaneUI/Themes/ZorvikTheme.h"

#include <QPainter>

#include <cmath>

namespace zorvik::paneui {

ElidingLabel::ElidingLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    setSizePolicy(mode == Qt::ElideNone ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidingLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidingLabel::setRole(ThemeRole role) {
    role_ = role;
    update();
}

QString ElidingLabel::shownText() const {
    if (mode_ == Qt::ElideNone) return text_;
    return fontMetrics().elidedText(text_, mode_, width());
}

QSize ElidingLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height()))};
}

QSize ElidingLabel::minimumSizeHint() const {
    if (mode_ == Qt::ElideNone) return sizeHint();
    return {0, sizeHint().height()};
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(ZorvikTheme::color(role_));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

}  // namespace zorvik::paneui
