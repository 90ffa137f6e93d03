#include "PaneUI/Palette/PalettePanelView.h"

#include "PaneUI/Palette/PaletteFillView.h"
#include "PaneUI/Palette/PaletteRimView.h"
#include "PaneUI/Palette/PaletteShadowView.h"
#include "PaneUI/Palette/PaletteSurfaceMetrics.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>

namespace zorvik::paneui {

namespace M = PaletteSurfaceMetrics;

PalettePanelView::PalettePanelView(QWidget* parent)
    : QWidget(parent), increaseContrastReader_([] { return increaseContrast(); }) {
    body_ = new QWidget(this);
    // Without a blur behind it the card's corners are the tint's own, rounded like the card.
    tint_ = new PaletteFillView([this] { return surfaceColor(); }, M::cornerRadius, body_);
    tint_->lower();
    rim_ = new PaletteRimView(this);
    rim_->raise();
    attachShadow();
    refreshColors();
}

PalettePanelView::~PalettePanelView() { delete shadow_.data(); }

PaletteShadowView* PalettePanelView::shadowView() const { return shadow_.data(); }

void PalettePanelView::setIncreaseContrastReader(std::function<bool()> reader) {
    increaseContrastReader_ = std::move(reader);
    refreshColors();
}

QColor PalettePanelView::surfaceColor() const {
    if (!isHighContrastVariant(variant_)) return ZorvikTheme::paletteSurface();
    QColor card = ZorvikTheme::cardBackground();
    card.setAlphaF(1.0);
    return card;
}

void PalettePanelView::refreshColors() {
    const bool dark = ZorvikTheme::SystemLook::isDarkPalette(palette());
    variant_ = syntaxVariant(dark, increaseContrastReader_ && increaseContrastReader_());
    // The views declare no meta-object of their own, so they are told apart by their C++ type.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (auto* fill = dynamic_cast<PaletteFillView*>(child)) fill->refresh();
        else if (auto* rim = dynamic_cast<PaletteRimView*>(child)) rim->refresh();
        // Views that draw with theme colours at paint time (the list's rows) follow on the repaint.
        else child->update();
    }
    if (shadow_) shadow_->refresh();
    update();
}

void PalettePanelView::reapplyAppearance() { refreshColors(); }

void PalettePanelView::attachShadow() {
    QWidget* parent = parentWidget();
    if (!parent) {
        delete shadow_.data();
        return;
    }
    if (!shadow_) shadow_ = new PaletteShadowView(parent);
    else if (shadow_->parentWidget() != parent) shadow_->setParent(parent);
    placeShadow();
}

void PalettePanelView::placeShadow() {
    if (!shadow_) return;
    shadow_->placeAround(geometry());
    shadow_->setVisible(isVisibleTo(parentWidget()));
    shadow_->stackUnder(this);
}

bool PalettePanelView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange: refreshColors(); break;
    case QEvent::ParentChange: attachShadow(); break;
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange: placeShadow(); break;
    default: break;
    }
    return handled;
}

void PalettePanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    body_->setGeometry(rect());
    tint_->setGeometry(body_->rect());
    rim_->setGeometry(rect());
    // The body clips its contents to the card's rounded shape.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), M::cornerRadius, M::cornerRadius);
    body_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    placeShadow();
}

void PalettePanelView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void PalettePanelView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void PalettePanelView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace zorvik::paneui
