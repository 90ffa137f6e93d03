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

constexpr double rowInset = 12;        // left and right
constexpr double rowHalfSpacing = 6;   // above and below each row: 12 between two rows
constexpr double rowLineSpacing = 4;
constexpr double rowTitleGap = 8;
constexpr double rowDismissSide = 16;
constexpr double rowBarHeight = 6;
constexpr double rowButtonSpacing = 8;
constexpr double rowButtonPadding = 10;
constexpr double rowCountGap = 4;
constexpr double rowCountPadding = 4;

QString rowText(const std::string& text) { return QString::fromStdString(text); }

QFont rowTitleFont() { return ZorvikTheme::calloutFont(); }
QFont rowCaptionFont() { return ZorvikTheme::captionFont(); }
QFont rowButtonFont() { return ZorvikTheme::smallFont(); }

double rowButtonHeight() { return std::ceil(QFontMetricsF(rowButtonFont()).height() + 8); }

// The capsule with the number of open questions.
QSizeF questionCountSize(std::int64_t count) {
    const QFontMetricsF metrics(rowCaptionFont());
    const double height = metrics.height();
    return {std::max(height, metrics.horizontalAdvance(QString::number(count)) + 2 * rowCountPadding), height};
}

double rowButtonWidth(const QueueRowContent::Button& button) {
    double width = QFontMetricsF(rowButtonFont()).horizontalAdvance(rowText(button.title)) + 2 * rowButtonPadding;
    if (button.count) width += rowCountGap + questionCountSize(*button.count).width();
    return std::ceil(width);
}

void paintRowButton(QPainter& painter, const QueueRowContent::Button& button, const QRectF& rect, bool pressed,
                 const QStyleOptionViewItem& option) {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionButton bevel;
    bevel.rect = rect.toRect();
    bevel.palette = option.palette;
    bevel.state = QStyle::State_Enabled | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
    style->drawControl(QStyle::CE_PushButtonBevel, &bevel, &painter, widget);

    painter.setFont(rowButtonFont());
    painter.setPen(option.palette.color(QPalette::ButtonText));
    const QString title = rowText(button.title);
    const double titleWidth = QFontMetricsF(rowButtonFont()).horizontalAdvance(title);
    const double contentWidth = titleWidth + (button.count ? rowCountGap + questionCountSize(*button.count).width() : 0);
    const double left = rect.left() + (rect.width() - contentWidth) / 2;
    painter.drawText(QRectF(left, rect.top(), titleWidth + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (!button.count) return;
    const QSizeF size = questionCountSize(*button.count);
    const QRectF capsule(left + titleWidth + rowCountGap, rect.center().y() - size.height() / 2, size.width(),
                         size.height());
    QPainterPath path;
    path.addRoundedRect(capsule, size.height() / 2, size.height() / 2);
    QColor fill = SystemLook::color(ThemeRole::marked);
    fill.setAlphaF(fill.alphaF() * 0.85f);
    painter.fillPath(path, fill);
    painter.setFont(rowCaptionFont());
    painter.setPen(SystemLook::color(ThemeRole::queueBadgeText));
    painter.drawText(capsule, Qt::AlignCenter, QString::number(*button.count));
}

void paintRowBar(QPainter& painter, const QueueRowContent& row, const QRectF& rect) {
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
    const double left = rect.left() + rowInset;
    const double width = std::max(0.0, rect.width() - 2 * rowInset);
    double y = rect.top() + rowHalfSpacing;

    const double titleHeight = std::ceil(QFontMetricsF(rowTitleFont()).height());
    double titleWidth = width;
    if (row.canDismiss) {
        layout.dismiss = QRectF(left + width - rowDismissSide, y + (titleHeight - rowDismissSide) / 2, rowDismissSide, rowDismissSide);
        titleWidth = std::max(0.0, width - rowDismissSide - rowTitleGap);
    }
    layout.title = QRectF(left, y, titleWidth, titleHeight);
    y += titleHeight;

    if (row.fraction || row.indeterminate) {
        y += rowLineSpacing;
        layout.bar = QRectF(left, y, width, rowBarHeight);
        y += rowBarHeight;
    }

    y += rowLineSpacing;
    const double captionHeight = std::ceil(QFontMetricsF(rowCaptionFont()).height());
    layout.caption = QRectF(left, y, width, captionHeight);
    y += captionHeight;

    if (!row.buttons.empty()) {
        y += rowLineSpacing;
        double x = left;
        const double height = rowButtonHeight();
        for (const QueueRowContent::Button& button : row.buttons) {
            const double w = rowButtonWidth(button);
            layout.buttons.push_back({button.action, QRectF(x, y, w, height)});
            x += w + rowButtonSpacing;
        }
        y += height;
    }
    layout.height = std::ceil(y + rowHalfSpacing - rect.top());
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

    painter->setFont(rowTitleFont());
    painter->setPen(SystemLook::color(ThemeRole::text));
    const QFontMetricsF titleMetrics(rowTitleFont());
    painter->drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(rowText(row.title), Qt::ElideMiddle, parts.title.width()));
    if (!parts.dismiss.isEmpty()) {
        const QSize side(12, 12);
        const QPixmap mark = paneui::SymbolImages::tinted("xmark", side, SystemLook::color(ThemeRole::hidden),
                                                          painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPointF(parts.dismiss.center().x() - side.width() / 2.0,
                                    parts.dismiss.center().y() - side.height() / 2.0),
                            mark);
    }
    if (!parts.bar.isEmpty()) paintRowBar(*painter, row, parts.bar);

    painter->setFont(rowCaptionFont());
    painter->setPen(SystemLook::color(ThemeRole::hidden));
    const QFontMetricsF captionMetrics(rowCaptionFont());
    // Cut in the middle, so that the state in front and the times at the end both stay readable.
    painter->drawText(parts.caption, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(rowText(row.caption), Qt::ElideMiddle, parts.caption.width()));

    for (std::size_t i = 0; i < parts.buttons.size(); ++i) {
        const bool pressed = pressed_ == parts.buttons[i].action && pressedRow_ == index;
        paintRowButton(*painter, row.buttons[i], parts.buttons[i].rect, pressed, option);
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
