#include "PaneUI/Compare/CompareFooterView.h"

#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace zorvik::paneui {

namespace {

// A footer button that shows the keyboard plainly: a ring in the text colour inside its edge
// while it has the focus, also on the tinted default button, whose tint alone would hide it.
class FooterButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::ButtonText), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 3, 3);
    }
};

}  // namespace

CompareFooterView::CompareFooterView(std::vector<Item> items, QWidget* parent) : QWidget(parent) {
    setObjectName("zorv.compare.footer");
    setFixedHeight(footerHeight);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(8, 0, 8, 0);
    stack->setSpacing(8);
    stack->addStretch(1);
    for (Item& item : items) {
        auto* button = new FooterButton(QString::fromStdString(item.title), this);
        button->setObjectName(QString::fromStdString(item.identifier));
        button->setAccessibleName(QString::fromStdString(item.title));
        // Reached by Tab from the list; a click leaves the keyboard where it was.
        button->setFocusPolicy(Qt::TabFocus);
        button->setFont(ZorvikTheme::smallFont());
        Tooltips::attach(QString::fromStdString(item.tip), button);
        if (item.isDefault) {
            // Tinted while it can be pressed; a disabled default button looks like any other.
            QPalette palette = button->palette();
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                palette.setColor(group, QPalette::Button, ZorvikTheme::accent());
                palette.setColor(group, QPalette::ButtonText, ZorvikTheme::color(ThemeRole::onAccent));
            }
            button->setPalette(palette);
            button->setAutoFillBackground(true);
        }
        QObject::connect(button, &QPushButton::clicked, this, [this, button] { pressed(button); });
        stack->addWidget(button);
        buttons_.emplace_back(std::move(item), button);
    }
}

QPushButton* CompareFooterView::button(const commands::CommandID& command) const {
    for (const auto& [item, button] : buttons_) {
        if (item.command == command) return button;
    }
    return nullptr;
}

void CompareFooterView::pressed(QPushButton* sender) {
    for (const auto& [item, button] : buttons_) {
        if (button == sender) {
            if (onPress) onPress(item.command);
            return;
        }
    }
}

}  // namespace zorvik::paneui
