#include "AppShell/Theme/HeadCard.h"

#include "AppShell/Theme/ThemeRevision.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zorvik::appshell {

namespace SystemLook = paneui::ZorvikTheme::SystemLook;
using paneui::ThemeRole;

HeadCard::HeadCard(QWidget* content, QWidget* parent)
    : HeadCard(content, QMargins(outset, outset, outset, outset), parent) {}

HeadCard::HeadCard(QWidget* content, QMargins outer, QWidget* parent) : QWidget(parent), outer_(outer) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(outer + QMargins(inset, inset, inset, inset));
    column->setSpacing(0);
    if (content != nullptr) column->addWidget(content);
    themeWatch_ = ThemeRevision::shared().observe([this] { update(); });
}

QRect HeadCard::cardRect() const { return rect().marginsRemoved(outer_); }

void HeadCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the card's shape.
    const QRectF card = QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    painter.fillPath(shape, SystemLook::color(ThemeRole::paneActiveHeaderTint));
    painter.setPen(QPen(SystemLook::color(ThemeRole::cardBorder), 1));
    painter.drawPath(shape);
}

}  // namespace zorvik::appshell
