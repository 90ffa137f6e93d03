#include "PaneUI/TabStrip/TabShapeView.h"

#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

namespace {

// max(0, x), with not-a-number giving 0 as well.
double atLeastZero(double x) { return x > 0 ? x : 0; }

}  // namespace

TabShapeView::TabShapeView(QWidget* parent)
    : QWidget(parent), increaseContrastReader([] { return paneui::increaseContrast(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    applyColors();
    updatePaths();
    QPointer<TabShapeView> self(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([self] {
        if (!self) return;
        self->applyColors();
        self->updatePaths();
    });
}

TabShapeView::~TabShapeView() = default;

void TabShapeView::setSelected(bool selected) {
    if (selected == isSelected_) return;
    isSelected_ = selected;
    applyColors();
    updatePaths();
}

void TabShapeView::setOutline(Outline outline) {
    if (outline == outline_) return;
    outline_ = outline;
    applyColors();
    updatePaths();
}

void TabShapeView::setShowsWriteProtectedEdge(bool shows) {
    if (shows == showsWriteProtectedEdge_) return;
    showsWriteProtectedEdge_ = shows;
    applyColors();
    updatePaths();
}

double TabShapeView::lineWidth(Outline outline, bool increaseContrast) {
    switch (outline) {
        case Outline::hairline: return 1;
        case Outline::neutral: return increaseContrast ? 2 : 1;
        case Outline::accent: break;
    }
    return increaseContrast ? 3 : 2;
}

ThemeRole TabShapeView::strokeRole(Outline outline) {
    switch (outline) {
        case Outline::hairline: return ThemeRole::tabEdge;
        case Outline::neutral: return ThemeRole::boundaryEdge;
        case Outline::accent: break;
    }
    return ThemeRole::accentEdge;
}

// The colours themselves are resolved by role at each paint, under the appearance in force then.
void TabShapeView::applyColors() {
    ++colorApplications_;
    update();
}

void TabShapeView::reapplyContrast() {
    applyColors();
    updatePaths();
}

QPainterPath TabShapeView::outlinePath(const QRectF& r, double cornerRadius, double flareSize) {
    const double minX = r.left();
    const double maxX = r.right();
    const double minY = r.top();  // the bottom edge in upward coordinates
    const double maxY = r.bottom();
    const double f = atLeastZero(std::min(r.height(), std::min(r.width() / 2, flareSize)));
    const double c = atLeastZero(std::min(r.height() - f, std::min((r.width() - 2 * f) / 2, cornerRadius)));
    const double left = minX + f;
    const double right = maxX - f;

    QPainterPath path;
    path.moveTo(minX, minY);
    path.quadTo(left, minY, left, minY + f);
    // Qt's arc angles run counter-clockwise for a downward y axis, so in upward coordinates 180° to
    // 270° is the top-left quarter and 270° to 360° the top-right one.
    if (c > 0) {
        path.lineTo(left, maxY - c);
        path.arcTo(QRectF(left, maxY - 2 * c, 2 * c, 2 * c), 180, 90);
        path.lineTo(right - c, maxY);
        path.arcTo(QRectF(right - 2 * c, maxY - 2 * c, 2 * c, 2 * c), 270, 90);
    } else {
        path.lineTo(left, maxY);
        path.lineTo(right, maxY);
    }
    path.lineTo(right, minY + f);
    path.quadTo(right, minY, maxX, minY);
    return path;
}

void TabShapeView::updatePaths() {
    ++pathBuilds_;
    const bool contrast = increaseContrastReader && increaseContrastReader();
    lineWidth_ = lineWidth(outline_, contrast);
    const QRectF bounds(0, 0, width(), height());
    const QRectF outlineRect(bounds.left(), bounds.top() + lineWidth_ / 2, bounds.width(),
                             atLeastZero(bounds.height() - lineWidth_));
    strokePath_ = outlinePath(outlineRect, cornerRadius, flare);
    fillPath_ = strokePath_;
    fillPath_.lineTo(outlineRect.right(), bounds.top());
    fillPath_.lineTo(outlineRect.left(), bounds.top());
    fillPath_.closeSubpath();
    protectedEdge_ = showsWriteProtectedEdge_
                         ? QRectF(bounds.left() + 4, bounds.top(), atLeastZero(bounds.width() - 8), contrast ? 3 : 2)
                         : QRectF();
    update();
}

void TabShapeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The paths are kept with y growing upward; turn them over onto the widget.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, height()));
    painter.fillPath(fillPath_, ZorvikTheme::color(fillRole(isSelected_)));
    if (showsWriteProtectedEdge_ && !protectedEdge_.isEmpty())
        painter.fillRect(protectedEdge_, ZorvikTheme::color(ThemeRole::tabWriteProtectedEdge));
    QPen pen(ZorvikTheme::color(strokeRole(outline_)), lineWidth_);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(strokePath_, pen);
}

void TabShapeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updatePaths();
}

void TabShapeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColors();
}

}  // namespace zorvik::paneui
