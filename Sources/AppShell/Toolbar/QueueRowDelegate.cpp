#include "AppShell/Toolbar/QueueRowDelegate.h"

#include "AppShell/Theme/TooltipSwitch.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace zorvik::appshell {

using paneui::ThemeRole;
namespace ZorvikTheme = paneui::ZorvikTheme;
namespace SystemLook = paneui::ZorvikTheme::SystemLook;

namespace {

constexpr double inset = 12;        // left and right
constexpr double halfSpacing = 6;   // above and below each row: 12 between two rows
constexpr double lineSpacing = 4;
constexpr double titleGap = 8;
constexpr double dismissSide = 16;
constexpr double barHeight = 6;
constexpr double buttonSpacing = 8;
constexpr double buttonPadding = 10;
constexpr double countGap = 4;
constexpr double countPadding = 4;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFont titleFont() { return ZorvikTheme::calloutFont(); }
QFont captionFont() { return ZorvikTheme::captionFont(); }
QFont buttonFont() { return ZorvikTheme::smallFont(); }

double buttonHeight() { return std::ceil(QFontMetricsF(buttonFont()).height() + 8); }

// The capsule with the number of open questions.
QSizeF countSize(std::int64_t count) {
    const QFontMetricsF metrics(captionFont());
    const double height = metrics.height();
    return {std::max(height, metrics.horizontalAdvance(QString::number(count)) + 2 * countPadding), height};
}

double buttonWidth(const QueueRowContent::Button& button) {
    double width = QFontMetricsF(buttonFont()).horizontalAdvance(qs(button.title)) + 2 * buttonPadding;
    if (button.count) width += countGap + countSize(*button.count).width();
    return std::ceil(width);
}

void paintButton(QPainter& painter, const QueueRowContent::Button& button, const QRectF& rect, bool pressed,
                 const QStyleOptionViewItem& option) {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionButton bevel;
    bevel.rect = rect.toRect();
    bevel.palette = option.palette;
    bevel.state = QStyle::State_Enabled | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
    style->drawControl(QStyle::CE_PushButtonBevel, &bevel, &painter, widget);

    painter.setFont(buttonFont());
    painter.setPen(option.palette.color(QPalette::ButtonText));
    const QString title = qs(button.title);
    const double titleWidth = QFontMetricsF(buttonFont()).horizontalAdvance(title);
    const double contentWidth = titleWidth + (button.count ? countGap + countSize(*button.count).width() : 0);
    const double left = rect.left() + (rect.width() - contentWidth) / 2;
    painter.drawText(QRectF(left, rect.top(), titleWidth + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (!button.count) return;
    const QSizeF size = countSize(*button.count);
    const QRectF capsule(left + titleWidth + countGap, rect.center().y() - size.height() / 2, size.width(),
                         size.height());
    QPainterPath path;
    path.addRoundedRect(capsule, size.height() / 2, size.height() / 2);
    QColor fill = SystemLook::color(ThemeRole::marked);
    fill.setAlphaF(fill.alphaF() * 0.85f);
    painter.fillPath(path, fill);
    painter.setFont(captionFont());
    painter.setPen(SystemLook::color(ThemeRole::queueBadgeText));
    painter.drawText(capsule, Qt::AlignCenter, QString::number(*button.count));
}

void paintBar(QPainter& painter, const QueueRowContent& row, const QRectF& rect) {
    QPainterPath track;
    track.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(track, SystemLook::color(ThemeRole::queueRingTrack));
    const QColor accent = ZorvikTheme::accent();
    if (row.fraction) {
        const double share = std::clamp(*row.fraction, 0.0, 1.0);
        if (share <= 0) return;
        QPainterPath done;
        done.addRoundedRect(QRectF(rect.left(), rect.top(), rect.width() * share, rect.height()), rect.height() / 2,
                            rect.height() / 2);
        painter.fillPath(done, accent);
        return;
    }
    // Without a value: a band across the middle of the track, which does not move.
    QColor band = accent;
    band.setAlphaF(0.6f);
    QPainterPath middle;
    middle.addRoundedRect(QRectF(rect.left() + rect.width() * 0.35, rect.top(), rect.width() * 0.3, rect.height()),
                          rect.height() / 2, rect.height() / 2);
    painter.fillPath(middle, band);
}

}  // namespace

std::optional<QueueRowAction> QueueRowDelegate::Layout::hit(const QPointF& point) const {
    if (!dismiss.isEmpty() && dismiss.contains(point)) return QueueRowAction::dismiss;
    for (const Button& button : buttons) {
        if (button.rect.contains(point)) return button.action;
    }
    return std::nullopt;
}

QueueRowDelegate::Layout QueueRowDelegate::layout(const QueueRowContent& row, const QRectF& rect) {
    Layout layout;
    const double left = rect.left() + inset;
    const double width = std::max(0.0, rect.width() - 2 * inset);
    double y = rect.top() + halfSpacing;

    const double titleHeight = std::ceil(QFontMetricsF(titleFont()).height());
    double titleWidth = width;
    if (row.canDismiss) {
        layout.dismiss = QRectF(left + width - dismissSide, y + (titleHeight - dismissSide) / 2, dismissSide, dismissSide);
        titleWidth = std::max(0.0, width - dismissSide - titleGap);
    }
    layout.title = QRectF(left, y, titleWidth, titleHeight);
    y += titleHeight;

    if (row.fraction || row.indeterminate) {
        y += lineSpacing;
        layout.bar = QRectF(left, y, width, barHeight);
        y += barHeight;
    }

    y += lineSpacing;
    const double captionHeight = std::ceil(QFontMetricsF(captionFont()).height());
    layout.caption = QRectF(left, y, width, captionHeight);
    y += captionHeight;

    if (!row.buttons.empty()) {
        y += lineSpacing;
        double x = left;
        const double height = buttonHeight();
        for (const QueueRowContent::Button& button : row.buttons) {
            const double w = buttonWidth(button);
            layout.buttons.push_back({button.action, QRectF(x, y, w, height)});
            x += w + buttonSpacing;
        }
        y += height;
    }
    layout.height = std::ceil(y + halfSpacing - rect.top());
    return layout;
}

QueueRowDelegate::QueueRowDelegate(const QueueListModel& model, ActionHandler onAction, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), onAction_(std::move(onAction)) {}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QueueRowContent row = model_.content(index.row());
    const double width = std::max(option.rect.width(), 1);
    return {static_cast<int>(width), static_cast<int>(layout(row, QRectF(0, 0, width, 0)).height)};
}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QueueRowContent row = model_.content(index.row());
    const Layout parts = layout(row, option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    painter->setFont(titleFont());
    painter->setPen(SystemLook::color(ThemeRole::text));
    const QFontMetricsF titleMetrics(titleFont());
    painter->drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(qs(row.title), Qt::ElideMiddle, parts.title.width()));
    if (!parts.dismiss.isEmpty()) {
        const QSize side(12, 12);
        const QPixmap mark = paneui::SymbolImages::tinted("xmark", side, SystemLook::color(ThemeRole::hidden),
                                                          painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPointF(parts.dismiss.center().x() - side.width() / 2.0,
                                    parts.dismiss.center().y() - side.height() / 2.0),
                            mark);
    }
    if (!parts.bar.isEmpty()) paintBar(*painter, row, parts.bar);

    painter->setFont(captionFont());
    painter->setPen(SystemLook::color(ThemeRole::hidden));
    const QFontMetricsF captionMetrics(captionFont());
    painter->drawText(parts.caption, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(qs(row.caption), Qt::ElideRight, parts.caption.width()));

    for (std::size_t i = 0; i < parts.buttons.size(); ++i) {
        const bool pressed = pressed_ == parts.buttons[i].action && pressedRow_ == index;
        paintButton(*painter, row.buttons[i], parts.buttons[i].rect, pressed, option);
    }
    painter->restore();
}

bool QueueRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QueueRowContent row = model_.content(index.row());
    const std::optional<QueueRowAction> under = layout(row, option.rect).hit(mouse->position());
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
    if (view) view->viewport()->update(option.rect);
    if (type != QEvent::MouseButtonRelease) {
        pressed_ = under;
        pressedRow_ = index;
        return under.has_value();
    }
    const bool acts = under && pressed_ == under && pressedRow_ == index;
    pressed_.reset();
    pressedRow_ = QPersistentModelIndex();
    if (acts && onAction_) onAction_(*under, row.id);
    return acts;
}

bool QueueRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QueueRowContent row = model_.content(index.row());
    const Layout parts = layout(row, option.rect);
    const QString tip = !parts.dismiss.isEmpty() && parts.dismiss.contains(event->pos())
                            ? zorvikHelpText(QStringLiteral("Auftrag entfernen"))
                            : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

}  // namespace zorvik::appshell
