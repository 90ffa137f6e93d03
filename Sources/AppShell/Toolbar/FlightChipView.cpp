#include "AppShell/Toolbar/FlightChipView.h"

#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zorvik::appshell {

namespace ZorvikTheme = paneui::ZorvikTheme;

namespace {

constexpr double chipSymbolSide = 14;
constexpr double chipCountInset = 2;

}  // namespace

FlightChipView::FlightChipView(bool isFolder, std::int64_t count, const QRect& frame, QWidget* parent)
    : QWidget(parent), isFolder_(isFolder) {
    if (count >= 2) countText_ = QString::number(count);
    setObjectName(QStringLiteral("jobLaunchFlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName({});
    setGeometry(frame);
}

void FlightChipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = ZorvikTheme::accent();
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = ZorvikTheme::Metrics::jobFlightChipCorner;
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.fillPath(shape, ZorvikTheme::accentTint());
    painter.setPen(QPen(accent, 1));
    painter.drawPath(shape);

    // The symbol keeps its share of the chip as the chip shrinks.
    const double side = std::max(1.0, chipSymbolSide * width() / ZorvikTheme::Metrics::jobFlightChipSize);
    const int pixels = std::max(1, static_cast<int>(std::lround(side)));
    const QPixmap symbol = paneui::SymbolImages::tinted(symbolName(), QSize(pixels, pixels), accent, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - pixels) / 2.0, (height() - pixels) / 2.0), symbol);

    if (countText_) {
        painter.setFont(ZorvikTheme::flightCountFont());
        const QFontMetricsF metrics(painter.font());
        const QSizeF label(metrics.horizontalAdvance(*countText_), metrics.height());
        painter.setPen(accent);
        painter.drawText(QRectF(width() - label.width() - chipCountInset, height() - label.height(), label.width(),
                                label.height()),
                         Qt::AlignCenter, *countText_);
    }
}

}  // namespace zorvik::appshell
