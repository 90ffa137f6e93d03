#include "PaneUI/PathBar/PathBarControls.h"

#include "PaneUI/PathBar/PathBarView.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/Widgets/LiteralTitle.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <utility>

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

namespace {

constexpr int chipPadding = 6;
constexpr int chipGap = 4;  // between symbol and title, and before the chevron

}  // namespace

// ---- Volume pop-up

PathBarPopUpButton::PathBarPopUpButton(PathBarView& bar, QWidget* parent)
    : QToolButton(parent), bar_(bar), menu_(new QMenu(this)) {
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setFont(ZorvikTheme::bodyFont());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        if (std::exchange(openedByMouse_, false)) bar_.mouseUseEnded();
    });
}

void PathBarPopUpButton::setChip(std::string symbol, QString title) {
    if (symbol == chipSymbol_ && title == chipTitle_) return;
    chipSymbol_ = std::move(symbol);
    chipTitle_ = std::move(title);
    setAccessibleName(chipTitle_);
    updateGeometry();
    update();
}

void PathBarPopUpButton::openMenu() { menu_->popup(mapToGlobal(QPoint(0, height()))); }

QSize PathBarPopUpButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    double width = chipPadding + std::ceil(metrics.horizontalAdvance(chipTitle_)) + chipGap + arrowSide + chipPadding;
    if (!chipSymbol_.empty()) width += chipSymbolSide + chipGap;
    return {static_cast<int>(width), 24};
}

QSize PathBarPopUpButton::minimumSizeHint() const {
    int width = chipPadding + chipGap + arrowSide + chipPadding;
    if (!chipSymbol_.empty()) width += chipSymbolSide + chipGap;
    return {width, 24};
}

void PathBarPopUpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect frame = rect();
    if (isDown() || underMouse() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? ZorvikTheme::toolbarCellPressedFill() : ZorvikTheme::toolbarCellHoverFill());
        painter.drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    const QColor ink = ZorvikTheme::text();
    const qreal dpr = devicePixelRatioF();

    // The chevron sits at the trailing edge, centred on a whole pixel; the face never runs under it.
    const int arrowX = frame.right() + 1 - chipPadding - arrowSide;
    const int arrowY = static_cast<int>(std::lround(frame.center().y() + 0.5 - arrowSide / 2.0));
    const QPixmap arrow = SymbolImages::tinted("chevron.down", QSize(arrowSide, arrowSide), ink, dpr);
    if (!arrow.isNull()) painter.drawPixmap(arrowX, arrowY, arrow);

    int x = frame.left() + chipPadding;
    const int faceRight = std::max(x, arrowX - chipGap);
    if (!chipSymbol_.empty()) {
        const QPixmap symbol =
            SymbolImages::tinted(chipSymbol_, QSize(chipSymbolSide, chipSymbolSide), ink, dpr);
        if (!symbol.isNull() && x + chipSymbolSide <= faceRight) {
            painter.drawPixmap(x, (frame.height() - chipSymbolSide) / 2, symbol);
        }
        x += chipSymbolSide + chipGap;
    }
    const int titleWidth = std::max(0, faceRight - x);
    painter.setPen(ink);
    painter.setFont(font());
    const QString title = fontMetrics().elidedText(chipTitle_, Qt::ElideRight, titleWidth);
    painter.drawText(QRect(x, 0, titleWidth, frame.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     title);
}

void PathBarPopUpButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        openedByMouse_ = true;
        openMenu();
        event->accept();
        return;
    }
    QToolButton::mousePressEvent(event);
}

void PathBarPopUpButton::keyPressEvent(QKeyEvent* event) {
    if (bar_.forwardKeyDown(*event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                openMenu();
                event->accept();
                return;
            }
            break;
        default: break;
    }
    QToolButton::keyPressEvent(event);
}

void PathBarPopUpButton::focusInEvent(QFocusEvent* event) {
    QToolButton::focusInEvent(event);
    bar_.controlTookFocus(event->reason());
}

// ---- Breadcrumb

PathBarPathControl::PathBarPathControl(PathBarView& bar, QWidget* parent) : QWidget(parent), bar_(bar) {
    setFocusPolicy(Qt::NoFocus);
    setFont(ZorvikTheme::bodyFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PathBarPathControl::setStations(const std::vector<std::pair<QString, bool>>& stations) {
    for (QToolButton* button : buttons_) {
        button->hide();
        button->deleteLater();
    }
    for (QWidget* separator : separators_) {
        if (!separator) continue;
        separator->hide();
        separator->deleteLater();
    }
    buttons_.clear();
    separators_.clear();

    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto& [title, isArchiveRoot] = stations[i];
        if (i > 0) {
            auto* separator = new ElidingLabel(Qt::ElideNone, this);
            separator->setFont(font());
            separator->setRole(ThemeRole::hidden);
            separator->setText(QStringLiteral("›"));
            separators_.push_back(separator);
        } else {
            separators_.push_back(nullptr);
        }
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(font());
        button->setText(literalTitle(title));
        button->setAccessibleName(title);
        if (isArchiveRoot) {
            button->setIcon(SymbolImages::tinted("archivebox.fill", QSize(14, 14), ZorvikTheme::text(),
                                                 devicePixelRatioF()));
            button->setIconSize(QSize(14, 14));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setAccessibleDescription(QStringLiteral("Archiv"));
        } else {
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        QObject::connect(button, &QToolButton::clicked, this, [this, button] {
            bar_.componentChosen(button);
            bar_.mouseUseEnded();
        });
        buttons_.push_back(button);
    }

    refreshInk();
    current_ = buttons_.empty() ? -1 : static_cast<int>(buttons_.size()) - 1;
    if (buttons_.empty() && hasFocus()) clearFocus();
    setFocusPolicy(buttons_.empty() ? Qt::NoFocus : Qt::TabFocus);
    setCurrent(current_);
    layoutStations();
    updateGeometry();
}

void PathBarPathControl::refreshInk() {
    QPalette ink = palette();
    ink.setColor(QPalette::ButtonText, ZorvikTheme::text());
    ink.setColor(QPalette::WindowText, ZorvikTheme::text());
    for (QToolButton* button : buttons_) button->setPalette(ink);
}

int PathBarPathControl::separatorWidth() const { return separators_.size() > 1 ? separators_[1]->sizeHint().width() : 0; }

QSize PathBarPathControl::sizeHint() const {
    int width = 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        width += buttons_[i]->sizeHint().width();
        if (i > 0) width += separatorWidth();
    }
    return {width, 24};
}

QSize PathBarPathControl::minimumSizeHint() const {
    return {buttons_.empty() ? 0 : buttons_.back()->sizeHint().width(), 24};
}

void PathBarPathControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutStations();
}

// The trailing stations that fit, from the last one backwards; the leading ones give way first.
void PathBarPathControl::layoutStations() {
    const int count = static_cast<int>(buttons_.size());
    int first = count;
    int used = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int needed = buttons_[static_cast<std::size_t>(i)]->sizeHint().width() + (i < count - 1 ? separatorWidth() : 0);
        if (used + needed > width() && i < count - 1) break;
        used += needed;
        first = i;
    }
    int x = 0;
    for (int i = 0; i < count; ++i) {
        QToolButton* button = buttons_[static_cast<std::size_t>(i)];
        QWidget* separator = separators_[static_cast<std::size_t>(i)];
        const bool shown = i >= first;
        if (separator) {
            const bool separatorShown = shown && i > first;
            separator->setVisible(separatorShown);
            if (separatorShown) {
                const QSize size = separator->sizeHint();
                separator->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
                x += size.width();
            }
        }
        button->setVisible(shown);
        if (shown) {
            const QSize size = button->sizeHint();
            const int w = std::min(size.width(), std::max(0, width() - x));
            button->setGeometry(x, (height() - size.height()) / 2, w, size.height());
            x += w;
        }
    }
}

void PathBarPathControl::setCurrent(int index) {
    if (buttons_.empty()) {
        current_ = -1;
        return;
    }
    current_ = std::clamp(index, 0, static_cast<int>(buttons_.size()) - 1);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setChecked(hasFocus() && static_cast<int>(i) == current_);
    }
}

void PathBarPathControl::keyPressEvent(QKeyEvent* event) {
    if (bar_.forwardKeyDown(*event)) {
        event->accept();
        return;
    }
    const bool plain = event->modifiers() == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Left && current_ > 0) {
        setCurrent(current_ - 1);
        return;
    }
    if (plain && event->key() == Qt::Key_Right && current_ + 1 < static_cast<int>(buttons_.size())) {
        setCurrent(current_ + 1);
        return;
    }
    if (plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && current_ >= 0) {
        bar_.componentChosen(buttons_[static_cast<std::size_t>(current_)]);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PathBarPathControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    setCurrent(current_);
    bar_.controlTookFocus(event->reason());
}

void PathBarPathControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    setCurrent(current_);
}

}  // namespace zorvik::paneui
