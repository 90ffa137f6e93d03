#include "AppShell/Toolbar/SymbolStripCell.h"

#include "AppShell/Toolbar/QueueIndicatorItemView.h"
#include "AppShell/Toolbar/SymbolStripView.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zorvik::appshell {

namespace {

using paneui::ThemeRole;
namespace Theme = paneui::ZorvikTheme;

constexpr int symbolCentreY = 22;
constexpr int labelTop = 38;
constexpr int labelInset = 2;
constexpr int indicatorSpacing = 2;
constexpr qreal cornerRadius = 8;

}  // namespace

SymbolStripCell::SymbolStripCell(Setup setup, QWidget* parent)
    : QWidget(parent),
      displayLabel_(setup.label ? QString::fromStdString(*setup.label) : QString()),
      symbol_(std::move(setup.symbol)),
      content_(setup.content),
      menuIndicator_(setup.menuIndicator),
      actsOnMouseDown_(setup.actsOnMouseDown),
      role_(setup.role) {
    installSymbolStripAccessibility();
    resize(width, height);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setObjectName(QString::fromStdString(setup.identifier));
    setAccessibleName(QString::fromStdString(setup.spokenLabel));
    if (content_) {
        content_->setParent(this);
        content_->setAttribute(Qt::WA_TransparentForMouseEvents);
        content_->resize(content_->sizeHint());
        content_->show();
    }
    applyInk();
}

SymbolStripCell::~SymbolStripCell() = default;

QSize SymbolStripCell::symbolBlockSize() const {
    const QSize symbol = content_ ? content_->size() : (symbol_ ? QSize(symbolSize, symbolSize) : QSize(0, 0));
    if (!menuIndicator_) return symbol;
    return {symbol.width() + indicatorSpacing + indicatorSize, std::max(symbol.height(), indicatorSize)};
}

QRect SymbolStripCell::symbolRect() const {
    const QSize symbol = content_ ? content_->size() : (symbol_ ? QSize(symbolSize, symbolSize) : QSize(0, 0));
    const int x = static_cast<int>(std::floor((QWidget::width() - symbolBlockSize().width()) / 2.0));
    const int y = static_cast<int>(std::floor(symbolCentreY - symbol.height() / 2.0));
    return {QPoint(x, y), symbol};
}

std::optional<QRect> SymbolStripCell::indicatorRect() const {
    if (!menuIndicator_) return std::nullopt;
    const QRect symbol = symbolRect();
    const int y = static_cast<int>(std::floor(symbolCentreY - indicatorSize / 2.0));
    return QRect(symbol.right() + 1 + indicatorSpacing, y, indicatorSize, indicatorSize);
}

std::optional<QRect> SymbolStripCell::labelRect() const {
    if (displayLabel_.isEmpty()) return std::nullopt;
    const int w = std::max(0, QWidget::width() - 2 * labelInset);
    const QFontMetrics metrics(paneui::ZorvikTheme::toolbarLabelFont());
    const int lines = static_cast<int>(displayLabel_.count(QLatin1Char('\n'))) + 1;
    const int h = std::min(lines * metrics.lineSpacing(), std::max(0, QWidget::height() - labelTop));
    return QRect(labelInset, labelTop, w, h);
}

QRect SymbolStripCell::highlightRect() const {
    const int symbolWidth = symbolRect().width();
    const int dx = std::clamp((QWidget::width() - symbolWidth) / 2 - 2, 0, 10);
    return rect().adjusted(dx, 2, -dx, -2);
}

void SymbolStripCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) content_->move(symbolRect().topLeft());
}

void SymbolStripCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (highlight_ != Highlight::none) {
        QPainterPath path;
        path.addRoundedRect(QRectF(highlightRect()), cornerRadius, cornerRadius);
        painter.fillPath(path, highlight_ == Highlight::hover ? Theme::toolbarCellHoverFill()
                                                              : Theme::toolbarCellPressedFill());
    }
    const QColor ink = isEnabled() ? Theme::toolbarInk() : Theme::toolbarInkDisabled();
    const qreal ratio = devicePixelRatioF();
    if (!content_ && symbol_) {
        const QRect target = symbolRect();
        const QPixmap image = paneui::SymbolImages::tinted(*symbol_, target.size(), ink, ratio);
        if (!image.isNull()) painter.drawPixmap(target, image);
    }
    if (auto indicator = indicatorRect()) {
        const QPixmap image = paneui::SymbolImages::tinted("chevron.down", indicator->size(), ink, ratio);
        if (!image.isNull()) painter.drawPixmap(*indicator, image);
    }
    if (auto label = labelRect()) {
        painter.setFont(Theme::toolbarLabelFont());
        painter.setPen(ink);
        const bool oneLine = !displayLabel_.contains(QLatin1Char('\n'));
        const QString text =
            oneLine ? painter.fontMetrics().elidedText(displayLabel_, Qt::ElideRight, label->width()) : displayLabel_;
        painter.drawText(*label, Qt::AlignHCenter | Qt::AlignTop | (oneLine ? 0 : Qt::TextWordWrap), text);
    }
}

void SymbolStripCell::setHighlight(Highlight value) {
    if (highlight_ == value) return;
    highlight_ = value;
    update();
}

void SymbolStripCell::applyInk() {
    if (auto* indicator = dynamic_cast<QueueIndicatorItemView*>(content_)) {
        indicator->setIdleInk(isEnabled() ? ThemeRole::toolbarInk : ThemeRole::toolbarInkDisabled);
    }
    update();
}

void SymbolStripCell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        applyInk();
        if (!isEnabled()) {
            tracking_ = false;
            setHighlight(Highlight::none);
        }
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        update();
    }
}

void SymbolStripCell::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    isMouseInside_ = true;
    if (isEnabled() && highlight_ == Highlight::none) setHighlight(Highlight::hover);
}

void SymbolStripCell::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    isMouseInside_ = false;
    if (highlight_ == Highlight::hover) setHighlight(Highlight::none);
}

void SymbolStripCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (!isEnabled()) return;
    setHighlight(Highlight::pressed);
    if (actsOnMouseDown_) {
        send();
        setHighlight(isMouseInside_ ? Highlight::hover : Highlight::none);
        return;
    }
    tracking_ = true;
}

void SymbolStripCell::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_ || !isEnabled() || actsOnMouseDown_) {
        // Plain movement: the pointer is over the cell.
        if (!(event->buttons() & Qt::LeftButton) && rect().contains(event->position().toPoint()) && !isMouseInside_) {
            isMouseInside_ = true;
            if (isEnabled() && highlight_ == Highlight::none) setHighlight(Highlight::hover);
        }
        return;
    }
    setHighlight(rect().contains(event->position().toPoint()) ? Highlight::pressed : Highlight::none);
}

void SymbolStripCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !tracking_) return;
    tracking_ = false;
    if (!isEnabled() || actsOnMouseDown_) return;
    if (rect().contains(event->position().toPoint())) {
        setHighlight(Highlight::hover);
        send();
    } else {
        setHighlight(Highlight::none);
    }
}

void SymbolStripCell::contextMenuEvent(QContextMenuEvent* event) {
    // The strip's menu answers.
    event->ignore();
}

void SymbolStripCell::send() {
    if (action) {
        // The action may hide or rebuild the strip: keep a copy while it runs.
        auto run = action;
        run();
    }
}

bool SymbolStripCell::pressForAccessibility() {
    if (!isEnabled() || !action) return false;
    send();
    return true;
}

SymbolStripSeparatorView::SymbolStripSeparatorView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void SymbolStripSeparatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paneui::ZorvikTheme::toolbarSeparator());
}

}  // namespace zorvik::appshell
