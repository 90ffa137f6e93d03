#include "AppShell/Toolbar/QueueIndicatorView.h"

#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <algorithm>

namespace zorvik::appshell {

using paneui::ThemeRole;
namespace ZorvikTheme = paneui::ZorvikTheme;

IndicatorLook IndicatorLook::current() {
    const paneui::ThemeAppearance appearance = paneui::currentAppearance();
    const paneui::ThemeSelection selection = paneui::activeSelection();
    IndicatorLook look;
    look.context.theme = paneui::ThemeRegistry::resolved(selection.theme);
    look.context.dark = appearance.dark;
    look.context.increaseContrast = paneui::increaseContrast();
    look.context.accentSource = selection.accentSource;
    look.systemAccent = appearance.accent;
    look.desktop = appearance.palette;
    return look;
}

QColor IndicatorLook::color(ThemeRole role) const {
    return ZorvikTheme::themeColor(role, context, systemAccent, desktop);
}

namespace {

constexpr double badgePaddingX = 3;
constexpr double badgePaddingY = 1;

QString indicatorDigits(std::int64_t value) { return QString::number(value); }  // no grouping: 1000, not 1.000

}  // namespace

QRectF QueueIndicatorView::badgeRect(const QRectF& frame) const {
    if (model.attentionCount < 1) return {};
    const QFontMetricsF metrics(ZorvikTheme::queueBadgeFont());
    const QString text = indicatorDigits(model.attentionCount);
    const double height = metrics.height() + 2 * badgePaddingY;
    const double width = std::max(height, metrics.horizontalAdvance(text) + 2 * badgePaddingX);
    return {frame.right() - width, frame.top(), width, height};
}

void QueueIndicatorView::paint(QPainter& painter, const QRectF& frame, const IndicatorLook& look) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    if (model.activeCount > 0) {
        const double width = ZorvikTheme::Metrics::queueRingWidth;
        // The stroke lies on the circle's edge, so the ring stays inside its 18 × 18 square.
        const double inset = width / 2;
        const QRectF ring(frame.center().x() - ringDiameter / 2 + inset, frame.center().y() - ringDiameter / 2 + inset,
                          ringDiameter - width, ringDiameter - width);

        QPen track(look.color(ThemeRole::queueRingTrack), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        track.setMiterLimit(10);
        painter.setPen(track);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);

        if (model.fraction) {
            const double fraction = std::clamp(*model.fraction, 0.0, 1.0);
            if (fraction > 0) {
                painter.setPen(QPen(look.color(ThemeRole::accent), width, Qt::SolidLine, Qt::RoundCap));
                // Qt counts angles in 1/16 degree, counter-clockwise from three o'clock.
                painter.drawArc(ring, 90 * 16, -static_cast<int>(fraction * 360 * 16));
            }
        }

        painter.setFont(ZorvikTheme::queueCountFont());
        painter.setPen(look.color(ThemeRole::text));
        painter.drawText(frame, Qt::AlignCenter, indicatorDigits(model.activeCount));
    }

    if (const QRectF badge = badgeRect(frame); !badge.isEmpty()) {
        QPainterPath capsule;
        capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        painter.fillPath(capsule, look.color(ThemeRole::marked));
        painter.setFont(ZorvikTheme::queueBadgeFont());
        painter.setPen(look.color(ThemeRole::queueBadgeText));
        painter.drawText(badge, Qt::AlignCenter, indicatorDigits(model.attentionCount));
    }
    painter.restore();
}

}  // namespace zorvik::appshell
