#include "PaneUI/PaneView/QuickSearchOverlay.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/LabelColour.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace zorvik::paneui {

QuickSearchOverlay::QuickSearchOverlay(QWidget* parent) : QWidget(parent) {
    hide();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(label_);
    applyColour();
    QPointer<QuickSearchOverlay> weak(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([weak] {
        if (!weak) return;
        weak->applyColour();
        weak->QWidget::update();
    });
}

QuickSearchOverlay::~QuickSearchOverlay() = default;

void QuickSearchOverlay::update(const std::optional<std::string>& text, bool isMiss) {
    if (!text) {
        hide();
        return;
    }
    isMiss_ = isMiss;
    label_->setText(paneUIString(commands::LocalizationValue("Suche: ")) + QString::fromStdString(*text));
    applyColour();
    adjustSize();
    show();
    raise();
}

void QuickSearchOverlay::applyColour() {
    const QColor colour = isMiss_ ? ZorvikTheme::markColor() : ZorvikTheme::text();
    setLabelTextColour(*label_, colour);
}

void QuickSearchOverlay::paintEvent(QPaintEvent*) {
    applyColour();  // the look in force now
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(bubble, ZorvikTheme::cardBackground());
    painter.setPen(ZorvikTheme::color(ThemeRole::boundaryEdge));
    painter.drawPath(bubble);
}

void QuickSearchOverlay::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColour();
}

}  // namespace zorvik::paneui
